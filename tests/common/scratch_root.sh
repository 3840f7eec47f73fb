# Sourced by the black-box tests' libraries before they make their scratch folders: every test's
# temporary folders lie straight beneath /tmp or /var/tmp, where agents' sessions never look
# (each gets its own, with only the top folder holding a place it works in bound back), so a file
# a test leaves beside a session is out of its sight as the person's temporary files are,
# whatever TMPDIR the machine or the person's shell sets. The same rule as the unit tests'
# scratch root (platform/test_main/test_environment.h).
case "$(realpath -m -- "${TMPDIR:-/tmp}")" in
  /tmp | /var/tmp) ;;
  *) export TMPDIR=/tmp ;;
esac
