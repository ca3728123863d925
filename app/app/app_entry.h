#pragma once
// The entry of the application library. The host calls it once per engine (window) after the
// QApplication exists; it returns when the start-up has handed the window its root widget.

class Engine;

void appMain(Engine &engine);
