// An operation log in memory: the lines written while a file was open, and
// the steps taken on it.
#pragma once

#include <string>
#include <vector>

#include "log/operation_log.h"

class MemoryLog : public OperationLog {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> steps;  // "create", "flush", "close"
  bool open = false;
  bool failCreate = false;

  bool Create() override {
    steps.push_back("create");
    open = !failCreate;
    return open;
  }
  void WriteLine(const std::string& text) override {
    if (open && !text.empty()) lines.push_back(text);
  }
  void Flush() override { steps.push_back("flush"); }
  void Close() override {
    steps.push_back("close");
    open = false;
  }
  void SetFolder(const std::string& f) override { folder = f; }
  std::string Folder() const override { return folder; }
  std::string folder;
};
