# Ending what a test started, and only that. Process ids come round quickly while the whole suite
# runs, so an id whose process ended may already name another test's program: an id is signalled
# only while it is a child of this shell not yet waited for, or runs a program kept in the test's
# own folder.
# Usage: end_own FOLDER PID...   (FOLDER may be empty)
#        end_own_and_wait FOLDER PID...   also waits (at most 10 s) until they have ended, so a
#                                         folder they write into can then be removed
is_own() {
  local folder=$1 p=$2
  local stat
  stat=$(cat "/proc/$p/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "$(cut -d' ' -f2 <<<"$stat")" = "$$" ] && return 0
  [ -n "$folder" ] || return 1
  case "$(readlink "/proc/$p/exe" 2>/dev/null)" in "$folder"/*) return 0 ;; esac
  return 1
}
end_own() {
  local folder=$1 p
  shift
  for p in "$@"; do
    [ -n "$p" ] && is_own "$folder" "$p" && kill "$p" 2>/dev/null
  done
  return 0
}
end_own_and_wait() {
  local folder=$1 p left
  shift
  local signalled=()
  for p in "$@"; do
    [ -n "$p" ] && is_own "$folder" "$p" && kill "$p" 2>/dev/null && signalled+=("$p")
  done
  for _ in $(seq 100); do
    left=0
    for p in "${signalled[@]}"; do
      # A zombie has ended: only its parent's wait is missing.
      [ -e "/proc/$p" ] && [ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" != Z ] && left=1
    done
    [ "$left" = 0 ] && return 0
    sleep 0.1
  done
  return 0
}
# Usage: end_left_in FOLDER   ends and waits for every process still running a program kept in
#                             FOLDER, wherever it was started from: a service the application
#                             started (and so not among the test's children) ends with the test.
end_left_in() {
  local folder=$1 p left=()
  [ -n "$folder" ] || return 0
  for p in $(programs_in "$folder"); do
    [ "$p" = "$$" ] || left+=("$p")
  done
  ((${#left[@]})) && end_own_and_wait "$folder" "${left[@]}"
  return 0
}
# Usage: programs_in FOLDER   prints the id of every process running a program kept in FOLDER.
#                             One find reads the links: a readlink for each of the machine's
#                             processes was a fork apiece, and the polls that ask this often
#                             made it a visible share of a loaded machine's time.
programs_in() {
  local pattern=${1//\\/\\\\} dir
  pattern=${pattern//\*/\\*}
  pattern=${pattern//\?/\\?}
  pattern=${pattern//\[/\\[}
  while IFS= read -r dir; do
    echo "${dir#/proc/}"
  done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$pattern/*" -printf '%h\n' 2>/dev/null)
}
