// The window's picture on SDL's dummy video driver: no display is needed.
#include "host/sdl/presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"

namespace host {
namespace {

// Text mode filled with a character and colour of its own in every cell.
void fillScreen(pc::Machine& m, uint8_t salt) {
  pc::Regs r;
  r.ax = 0x0003;
  m.intr(0x10, r);
  for (int cell = 0; cell < 80 * 25; ++cell) {
    const auto character = uint8_t('!' + (cell * 7 + salt) % 90);
    const auto colour = uint8_t(1 + (cell + salt) % 15);
    m.poke16(pc::Vga::kTextBuffer + uint32_t(cell) * 2, uint16_t(colour << 8 | character));
  }
}

void waitFrames(pc::Machine& m, int frames) {
  m.waitUntil(m.now() + m.vga().framePeriod() * frames);
}

std::vector<uint32_t> windowPixels(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  std::vector<uint32_t> pixels(size_t(surface->w) * size_t(surface->h));
  SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                    surface->pitch, SDL_PIXELFORMAT_RGB888, pixels.data(), surface->w * 4);
  return pixels;
}

TEST(Presenter, WhatChangedPresentedAloneLeavesTheWindowAsAWholePresentWould) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    GTEST_SKIP() << "no dummy video: " << SDL_GetError();
  }
  struct Case {
    int width, height;
  };
  // Twice the picture (scaled in the window's own pixels), below it (resampled, copied in),
  // and 640 x 480, which text mode's 720 x 400 fills below 1x across and above it down.
  for (const Case c : {Case{1280, 960}, Case{480, 360}, Case{640, 480}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SDL_Window* window = SDL_CreateWindow("presenter", 0, 0, c.width, c.height, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    pc::Machine m;
    fillScreen(m, 0);
    waitFrames(m, 2);
    std::vector<std::string> lines(12, "a long overlay");
    Presenter presenter([&] { return lines; }, true);
    presenter.attach(window);
    EXPECT_EQ(presenter.present(m.vga(), true, false), Presenter::Shown::FirstPicture);
    // A row below the overlay changes, and the overlay becomes shorter: the rows it covered
    // before show the picture again, though it did not change there.
    for (int column = 0; column < 80; ++column) {
      m.poke16(pc::Vga::kTextBuffer + uint32_t(20 * 80 + column) * 2, 0x4F00 | 'x');
    }
    waitFrames(m, 1);
    lines.resize(3);
    EXPECT_EQ(presenter.present(m.vga(), false, false), Presenter::Shown::FirstChange);
    const std::vector<uint32_t> changed = windowPixels(window);
    presenter.present(m.vga(), true, false);
    EXPECT_TRUE(changed == windowPixels(window));
    // The picture stands and the overlay becomes shorter again: it is drawn when next due.
    lines.resize(1);
    Presenter::Shown shown = Presenter::Shown::Nothing;
    for (int frame = 0; frame < 6 && shown == Presenter::Shown::Nothing; ++frame) {
      shown = presenter.present(m.vga(), false, false);
    }
    EXPECT_EQ(shown, Presenter::Shown::Picture);
    const std::vector<uint32_t> shorter = windowPixels(window);
    presenter.present(m.vga(), true, false);
    EXPECT_TRUE(shorter == windowPixels(window));
    // Hidden, the overlay leaves the picture as it would be without it.
    presenter.toggleOverlay();
    presenter.present(m.vga(), true, false);
    const std::vector<uint32_t> hidden = windowPixels(window);
    Presenter plain([] { return std::vector<std::string>{}; }, false);
    plain.attach(window);
    plain.present(m.vga(), true, false);
    EXPECT_TRUE(hidden == windowPixels(window));
    EXPECT_FALSE(hidden == changed) << "the overlay was never drawn";
    SDL_DestroyWindow(window);
  }
  SDL_Quit();  // the hint goes with it
}

}  // namespace
}  // namespace host
