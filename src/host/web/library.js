// The page's side of the web host: what the C++ host calls. The page (page/host-page.js) sets
// the Module's `page` object before the program starts. Closure Compiler renames every
// property it sees unquoted, so what the page shares is named in quotes.
mergeInto(LibraryManager.library, {
  // The file system calls the page makes, by names that survive Closure Compiler.
  $tarvFiles__deps: ['$FS'],
  $tarvFiles__postset: "Module['FS'] = {" +
    "'mkdir': function (path) { FS.mkdir(path); }," +
    "'writeFile': function (path, data) { FS.writeFile(path, data); }," +
    "'readFile': function (path) { return FS.readFile(path); }," +
    "'unlink': function (path) { FS.unlink(path); }," +
    "'readdir': function (path) { return FS.readdir(path); }," +
    "'isDirectory': function (path) { return FS.isDir(FS.stat(path).mode); }," +
    "'cwd': function () { return FS.cwd(); }," +
    "'chdir': function (path) { FS.chdir(path); }};" +
    // The page hears which files are opened for reading, as the program's DOS opens them
    // (the page's writes of the tunes open them for writing), to tell the tune it plays.
    "var tarvOpen = FS.open; FS.open = function (path, flags, mode) {" +
    "  var stream = tarvOpen(path, flags, mode);" +
    "  if (typeof flags === 'number' && (flags & 3) === 0 && Module['page'])" +
    "    Module['page']['opened'](stream.path);" +
    "  return stream; };",
  $tarvFiles: {},
  tarv_wait__deps: ['$Asyncify', '$tarvFiles'],
  // The page's pacing (page/pacing.js) ends the wait.
  tarv_wait: function (millis, untilCall) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page']['wait'](millis, untilCall, wakeUp);
    });
  },
  tarv_hidden: function () {
    return Module['page']['hidden']() ? 1 : 0;
  },
  tarv_audio_queued: function () {
    return Module['page']['audioQueuedMillis']();
  },
  tarv_audio_rate: function () {
    return Module['page']['audioRate']();
  },
  tarv_audio_call_millis: function () {
    return Module['page']['audioCallMillis']();
  },
  tarv_show: function (rgba, width, height, graphics, top, bottom) {
    return Module['page']['show'](HEAPU8.subarray(rgba, rgba + width * (bottom - top) * 4), width,
      height, graphics, top, bottom) ? 1 : 0;
  },
  tarv_sound: function (frames, count) {
    Module['page']['sound'](HEAPF32.subarray(frames >> 2, (frames >> 2) + count * 2));
  },
  // The program asked for what only the whole program's edition has (gus_edition_kit.cpp).
  tarv_whole_edition_needed: function () {
    Module['page']['wholeNeeded']();
  },
  tarv_screen: function (text, length, kind, menu, article, page, pages, title, titleLength) {
    var utf8 = new TextDecoder();
    Module['page']['screen'](utf8.decode(HEAPU8.subarray(text, text + length)), kind, menu,
      article, page, pages, utf8.decode(HEAPU8.subarray(title, title + titleLength)));
  },
  tarv_started: function (host) {
    Module['page']['started'](host);
  },
  tarv_ended: function (code) {
    Module['page']['ended'](code);
  },
  tarv_reader_view: function (kind, menuPage, item, page, pages, ready, walking) {
    Module['page']['readerView'](kind, menuPage, item, page, pages, ready, walking);
  },
  // The page's issue file (own-issue.js), none being the program's own.
  tarv_issue_size: function () {
    var bytes = Module['page']['issue']();
    return bytes ? bytes.length : 0;
  },
  tarv_issue_copy: function (at) {
    HEAPU8.set(Module['page']['issue'](), at);
  },
  tarv_title: function (title, length) {
    Module['page']['title'](new TextDecoder().decode(HEAPU8.subarray(title, title + length)));
  },
  tarv_issue_refused: function (why, length) {
    Module['page']['issueRefused'](new TextDecoder().decode(HEAPU8.subarray(why, why + length)));
  },
});
