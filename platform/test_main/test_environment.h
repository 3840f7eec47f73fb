// What every test program does before its first case: it moves away from the folders of whoever
// runs it, so no case reads or writes the person's own (a list of closed folders, a vault, a
// configuration), whatever the caller's environment names, and each case finds the same start.
#pragma once

#include <filesystem>

namespace tavrin::testing {

// Where every test's scratch folders go: $TMPDIR when it is /tmp or /var/tmp, else /tmp. Agents'
// sessions get a private one of each, with only the top folder that holds a place they work in
// bound back: a scratch folder straight beneath it keeps what lies beside a session out of its
// sight as the person's temporary files are, wherever the machine's TMPDIR points (a folder
// below /tmp would be bound back whole, with every other test's files in it).
std::filesystem::path scratch_root();

// Runs the program's cases (gtest's flags in argv) in a folder of its own: HOME, the XDG_*
// folders and XDG_RUNTIME_DIR name empty folders of one scratch folder, removed at the end, and
// the variables that name the caller's vault, configuration or engine homes are unset. A program
// started by it (a death test's child) keeps its folders. QUOBEL_SOURCE_DIR, unless the caller
// names it, is the tree the program was built from. What the cases' code leaves in the
// app's private folder there is removed after each case; a case that writes that folder's files
// itself gets a private folder of its own (client/private_folder_test_support.h).
int run_test_program(int argc, char** argv);

}  // namespace tavrin::testing
