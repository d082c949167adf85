#pragma once

namespace tov {

// How main ends the process once a library was used whose own exit-time teardown can crash.
//
// Qt 6.4's PulseAudio engine, which QAudioSink and QMediaDevices start, disconnects its
// server connection from an exit-time destructor before it stops its PulseAudio thread and
// without that thread's lock. A message from the server arriving at that moment (as one
// does just after an output stream closes) is handled on that thread while the connection
// is being freed, and the process crashes after main has returned.
class ProcessExit {
public:
  // Any thread. From now on finish() ends the process without the exit-time teardown.
  static void skipLibraryTeardown();

  // Main's last step, once its own objects are gone: returns `status` for main to return or,
  // after skipLibraryTeardown(), flushes the standard streams and ends the process with
  // `status` at once, without exit handlers or static destructors.
  [[nodiscard]] static int finish(int status);
};

} // namespace tov
