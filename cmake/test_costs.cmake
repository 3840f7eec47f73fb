# How ctest packs the tests onto the machine's cores (scripts/test runs ctest with
# -j QUOBEL_TEST_SLOTS_PER_CORE x cores + 2).
#
# Most tests keep a core busy while they run: each takes QUOBEL_TEST_SLOTS_PER_CORE slots
# (PROCESSORS), so as many of them run at once as there are cores. A black-box test that mostly
# waits on the service it drives (a round's stand-in agent, a sweep every ten seconds, a
# request's time limit) takes one slot: the slots left beside the busy tests hold a few of those,
# whose waits then overlap the busy tests' work instead of holding a core idle.
set(QUOBEL_TEST_SLOTS_PER_CORE 3)

# quobel_weigh_tests(WAITING <test> ...): gives every test of this folder its slots, one to the
# tests named, which spend most of their time waiting (under a seventh of it on a core).
function(quobel_weigh_tests)
  cmake_parse_arguments(W "" "" "WAITING" ${ARGN})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(name ${tests})
    if(name IN_LIST W_WAITING)
      set_tests_properties(${name} PROPERTIES PROCESSORS 1)
    else()
      set_tests_properties(${name} PROPERTIES PROCESSORS ${QUOBEL_TEST_SLOTS_PER_CORE})
    endif()
  endforeach()
endfunction()

# quobel_test_costs(<test> <seconds> [<test> <seconds> ...]): what the named tests of this folder
# take on a loaded two-core machine, as ctest's COST. ctest starts the costliest tests first and
# learns each test's time from its own runs (Testing/Temporary/CTestCostData.txt), but a fresh
# checkout has none: without these the long black-box tests, defined last, start last and end
# the run alone on one core while the other idles. Figures only need to keep the order roughly.
function(quobel_test_costs)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name seconds)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()
