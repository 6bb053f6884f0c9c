//# allFunctionsCalledOnLoad
// Put before the script emscripten writes around each edition: Chromium compiles every
// function of a file so marked while it streams in, not each at its first call, on the
// page's thread, while the program starts.
