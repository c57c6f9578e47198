#pragma once

// The names of the scripting command on the session bus, shared by the service the
// application serves (app/ScriptingService) and the `apply` command that calls it.
struct ScriptingBus {
  static constexpr const char* kServiceName = "org.paneward.Paneward";
  static constexpr const char* kObjectPath = "/org/paneward/Paneward";
  static constexpr const char* kInterfaceName = "org.paneward.Paneward";
  static constexpr const char* kMethodName = "ApplyWindowStateCommand";
  static constexpr const char* kWindowStateNameKey = "WindowStateName";
  static constexpr const char* kApplicationNameKey = "ApplicationName";
};
