// The symbolic link --link makes to the simulator's pseudo-terminal, so a
// console finds it by a name that stays the same from run to run.
#pragma once

#include <string>

class PtyLink {
 public:
  PtyLink() = default;
  // Removes the link, as Remove does.
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Makes `path` a symbolic link to `device`. A link of the simulator's own
  // kind already there is replaced: one to nothing (a simulator that was
  // killed leaves its link, and its pseudo-terminal goes), or one to a
  // pseudo-terminal that no running simulator serves (its number was
  // reused by another program, whose terminal a console would otherwise
  // open). The new link is made beside it and renamed over it, so a reader
  // never finds the name missing. Anything else is left as it is: a file, a
  // folder, a link elsewhere, or the link of a running simulator. Empty on
  // success, else what is in the way and why it stays.
  std::string Make(const std::string& path, const std::string& device);

  // Removes the link if it still leads to the device: one that somebody
  // has since put in its place (another simulator's) stays.
  void Remove();

 private:
  std::string path_;
  std::string device_;
};
