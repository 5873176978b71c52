// Runs a program as a child process the way the browser or a user would: given
// arguments, extra environment, a working folder and stdin bytes (written in
// chunks, optionally with pauses); captures stdout, stderr and the exit code.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvo::testing {

struct RunOptions {
  std::vector<std::string> args;           // argv[1..]
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
  std::vector<std::string> unset_env;      // removed from the inherited environment
  std::string cwd;                         // working folder; empty = inherit
  std::vector<std::string> stdin_chunks;   // written in order, each with one write
  std::chrono::milliseconds pause_between_chunks{0};
  bool close_stdin = true;                   // close stdin after the chunks
  std::chrono::milliseconds timeout{60000};  // child is killed after this
  // Polled about every 100 ms while the child runs; once it returns true the
  // child is killed with SIGKILL (a test stopping it at a point a peer holds).
  std::function<bool()> kill_when;

  // Overlay applies a test case's variables on top of env: a value sets its
  // variable, an empty value leaves it unset in the child.
  void Overlay(const std::map<std::string, std::string>& variables);
};

struct RunResult {
  int exit_code = -1;  // exit status, or -signal when killed by a signal
  bool timed_out = false;
  bool killed = false;  // by kill_when
  std::string out;
  std::string err;
};

RunResult Run(const std::string& program, const RunOptions& options);

// Frame builds one native-messaging frame: 4-byte little-endian length + body.
std::string Frame(const std::string& body);

// ParseFrames splits a byte stream into frame bodies; a trailing partial frame
// is returned in *rest when rest is not null.
std::vector<std::string> ParseFrames(const std::string& stream, std::string* rest = nullptr);

// HostBinary returns $ORVO_HOST_BIN (the built executable under test).
std::string HostBinary();

// SourceDir returns $ORVO_SOURCE_DIR (the project checkout).
std::string SourceDir();

}  // namespace orvo::testing
