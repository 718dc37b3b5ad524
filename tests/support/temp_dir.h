// Test helper: a fresh working directory for the test, left afterwards.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// Removes `path` and all it holds, links not followed.
inline void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(), [](const char* name, const struct stat*, int, FTW*) {
        remove(name);  // go on past what cannot be removed
        return 0;
      }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// A fresh folder, removed with what it holds afterwards.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/m2100-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) RemoveTree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class TempWorkingDir {
 public:
  TempWorkingDir() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) previous_ = here;
    char pattern[] = "/tmp/m2100-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
  }
  ~TempWorkingDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) previous_.clear();  // the folder goes anyway
    if (!path_.empty()) RemoveTree(path_);
  }

  const std::string& Path() const { return path_; }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }

 private:
  std::string previous_;
  std::string path_;
};
