// The viewer on the headless host: the search rig with the viewer's state,
// and a helper that opens a file of given bytes as the program's file.
#pragma once

#include <string>

#include "setup/file_state.h"
#include "support/rigs.h"
#include "support/temp_dir.h"
#include "viewer/viewer.h"

namespace tavo::test {

struct ViewerRig : SearchRig {
  viewer::ViewerModule viewer;
  TempDir dir;

  // Writes the file and opens it through openSelectedFile.
  void openFile(const std::string& content, const std::string& name = "DATA.BIN") {
    dir.write(name, content);
    openExisting(name);
  }
  // Opens a file already in the rig's directory.
  void openExisting(const std::string& name) {
    setup::FileState& f = setup::fileState();
    f.dataPath = dir.str();
    f.fileName = name;
    setup::openSelectedFile();
  }
};

}  // namespace tavo::test
