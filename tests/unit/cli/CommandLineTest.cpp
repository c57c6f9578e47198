/*
 * Checks which Command the raw argc and argv of a program start select. Each row goes through the
 * local helper, which puts a program name in front and hands over mutable C strings, as main would
 * receive them.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <vector>

namespace {

using Command = CommandLine::Command;

// The list must be complete before pointers are taken, since appending later could move the
// strings. It also has to outlive the call, as argv only borrows its buffers. For {"states",
// "--json"} argc is 3 and the command word sits at index 1; with no arguments argc is 1.
Command commandOf(const QByteArrayList& args) {
  QByteArrayList storage{"paneward"};
  storage += args;
  std::vector<char*> argv;
  for (QByteArray& arg : storage) argv.push_back(arg.data());
  return CommandLine::commandOf(int(argv.size()), argv.data());
}

// The command is the first argument itself; help and the version stand alone; whatever
// follows a command is left to it.
TEST(CommandLine, TheFirstArgumentNamesTheCommand) {
  struct Case {
    QByteArrayList args;
    Command command;
  };
  const std::vector<Case> cases = {
      {{}, Command::Application},
      {{"states"}, Command::States},
      {{"states", "--json", "--yaml"}, Command::States},
      {{"diagnose", "-h"}, Command::Diagnose},
      {{"apply", "--app", "Writer", "Editor"}, Command::Apply},
      {{"apply", "--"}, Command::Apply},
      {{"setup"}, Command::Setup},
      {{"setup", "--remove"}, Command::Setup},
      {{"help"}, Command::Help},
      {{"-h"}, Command::Help},
      {{"--help"}, Command::Help},
      {{"--version"}, Command::Version},
      {{"help", "states"}, Command::Unknown},
      {{"-h", "--version"}, Command::Unknown},
      {{"--help", "--help"}, Command::Unknown},
      {{"-hh"}, Command::Unknown},
      {{"-help"}, Command::Unknown},
      {{"-v"}, Command::Unknown},
      {{"--version=1"}, Command::Unknown},
      {{"--"}, Command::Unknown},
      {{"--", "states"}, Command::Unknown},
      {{"-h", "states"}, Command::Unknown},
      {{"States"}, Command::Unknown},
      {{""}, Command::Unknown},
  };
  // The joined arguments label a failure, so the failing row can be told from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join('|').toStdString());
    EXPECT_EQ(commandOf(c.args), c.command);
  }
}

}  // namespace
