/*
 * Holds the fixed table of names, download pages and rounds for the editions and hands out one row
 * by reference. The pages are macros set by the build, and a missing first one stops compilation.
 */
#include "decisions/using_the_app/edition.h"

#include <array>

// The download pages come from the build (CMake cache settings QUOBEL_DOWNLOAD_PAGE_<EDITION>).
#ifndef QUOBEL_DOWNLOAD_PAGE_TAVRIN
#error "the edition download pages are set by decisions/CMakeLists.txt"
#endif

namespace tavrin::decisions {

const EditionInfo& edition_info(Edition edition) {
  // Rows must stand in the order of the enumerators, since nothing but position ties them
  // together. Static storage keeps the returned reference valid after the call.
  static constexpr std::array<EditionInfo, 7> kEditions = {{
      {"Tavrin", "tavrin", "tavrind.exe", "tavrind", QUOBEL_DOWNLOAD_PAGE_TAVRIN, std::nullopt},
      {"Sorvel", "sorvel", "sorveld.exe", "sorveld", QUOBEL_DOWNLOAD_PAGE_SORVEL, std::nullopt},
      {"Kovrix", "kovrix", "kovrixd.exe", "kovrixd", QUOBEL_DOWNLOAD_PAGE_KOVRIX, "period-close"},
      {"Pellix", "pellix", "pellixd.exe", "pellixd", QUOBEL_DOWNLOAD_PAGE_PELLIX, "period-close"},
      {"Quobel", "quobel", "quobeld.exe", "quobeld", QUOBEL_DOWNLOAD_PAGE_QUOBEL, "money-round"},
      {"Brimlo", "brimlo", "brimlod.exe", "brimlod", QUOBEL_DOWNLOAD_PAGE_BRIMLO, "growth-round", true,
       "growth-round"},
      {"The Nestora", "nestora", "nestorad.exe", "nestorad", QUOBEL_DOWNLOAD_PAGE_NESTORA, "growth-round",
       true, "growth-round"},
  }};
  // `Edition::pellix` has the value 3 and so picks the fourth row.
  return kEditions[static_cast<std::size_t>(edition)];
}

}  // namespace tavrin::decisions
