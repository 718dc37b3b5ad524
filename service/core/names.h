// The names the service keeps beside the switcher's state: one for each
// source and destination, and the presets, each a named set of all four
// crosspoints. Plain data with its rules; where they are kept is a
// NamesStore's business (the program's names file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/destinations.h"

constexpr int kSourceCount = 18;
constexpr std::size_t kMostPresets = 64;
// A name's length bounds, in characters (Unicode code points).
constexpr std::size_t kShortestName = 1;
constexpr std::size_t kLongestName = 32;

struct Preset {
  std::string name;
  int crosspoints[kDestinationCount] = {0, 0, 0, 0};  // by Destination
};

struct Names {
  std::string sources[kSourceCount];      // source 1 at index 0
  std::string dests[kDestinationCount];   // by Destination
  std::vector<Preset> presets;            // in the order they were saved
};

// "Source 1" ... "Source 18"; "PGM", "PST", "Aux 1", "Aux 2"; no presets.
Names DefaultNames();

bool SameNames(const Names& a, const Names& b);

// Why `name` is no good name, for a person ("a name is 1 to 32
// characters"); nothing when it is one: UTF-8, 1 to 32 characters, none of
// them a control character (C0, DEL or C1).
std::optional<std::string> NameProblem(const std::string& name);

// The preset named `name` (names compare exactly), or null.
const Preset* FindPreset(const Names& names, const std::string& name);

// Where the names are kept. Save is called with the names as they are to
// be, before they take effect: false, with `error`, leaves the names as
// they were.
class NamesStore {
 public:
  virtual ~NamesStore() = default;
  virtual bool Save(const Names& names, std::string& error) = 0;
};
