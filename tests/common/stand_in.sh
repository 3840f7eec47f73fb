# Putting a stand-in program (tests/common/fakes) where a person's own program would lie.
# Usage: install_stand_in FAKE NAME FOLDER
#   a copy of FAKE as FOLDER/NAME, executable (FOLDER made when missing): a folder of the test's
#   own, as a person's programs lie in their own folders. A copy and not a link into the source
#   tree: a round's sandbox hides what lies in the folders it makes private (/tmp, /var/tmp as
#   root), and a checkout may lie in one. Whatever stood at FOLDER/NAME goes first, so a link
#   there is never written through.
install_stand_in() {
  mkdir -p "$3"
  rm -f "$3/$2"
  cp "$1" "$3/$2"
  chmod 755 "$3/$2"
}
