# How ctest packs the tests onto the machine's cores (scripts/test runs ctest with
# -j QUOBEL_TEST_SLOTS_PER_CORE x cores + 2).
#
# A slot is a third of a core. A test takes the slots of the share of a core it keeps busy over
# its run (processor-seconds over wall seconds, every process it starts counted): three when it
# keeps a core busy, two (PART) when it is busy for a third to two thirds of its time, one
# (WAITING) when it mostly waits on the service it drives (a round's stand-in agent, a sweep every
# ten seconds, a request's time limit), under a third. Without it, a test that waits holds a
# whole core's slots: on two cores the waiting tests then leave the cores idle and the run takes
# as long as its slots allow rather than its processor time.
set(QUOBEL_TEST_SLOTS_PER_CORE 3)

# quobel_weigh_tests([WAITING <test> ...] [PART <test> ...]): gives every test of this folder
# its slots: one to the WAITING tests, two to the PART ones, three to the rest.
function(quobel_weigh_tests)
  cmake_parse_arguments(W "" "" "WAITING;PART" ${ARGN})
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(name ${tests})
    if(name IN_LIST W_WAITING)
      set_tests_properties(${name} PROPERTIES PROCESSORS 1)
    elseif(name IN_LIST W_PART)
      set_tests_properties(${name} PROPERTIES PROCESSORS 2)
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
