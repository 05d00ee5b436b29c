#pragma once
// What the embedded browser engine needs before the QApplication exists. The program's start and the
// tests that show web pages call it first.
namespace KVRWebEngineSetup {
// Shares OpenGL contexts (the engine renders through them) and, when running as root, turns off the
// engine's sandbox, which refuses to start as root.
void beforeApplication();
}  // namespace KVRWebEngineSetup
