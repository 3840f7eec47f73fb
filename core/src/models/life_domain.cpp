/*
 * Supplies a fixed starting list as a new vector on each call, so a caller may edit its copy
 * freely.
 */
#include "models/life_domain.h"

namespace tavrin::models {

std::vector<LifeDomain> default_life_domains() {
  // Values fill the struct by position, and all four are strings, so swapped ones still compile.
  // U+200D joins the three Family emoji into one glyph.
  return {
      {"Health", "Exercise, sleep, nutrition, medical appointments", "weekly", "\U0001F4AA"},
      {"Social", "Friends, community, social activities", "weekly", "\U0001F465"},
      {"Family", "Immediate and extended family relationships", "weekly",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"Career", "Work projects, professional development, networking", "weekly", "\U0001F4BC"},
      {"Hobbies", "Personal interests, creative pursuits, learning", "monthly", "\U0001F3A8"},
      {"Home", "Maintenance, improvements, organization", "monthly", "\U0001F3E0"},
      {"Finances", "Budgeting, planning, tracking expenses", "monthly", "\U0001F4B0"},
      {"Business", "Side projects, freelance work, client relationships", "as_needed", "\U0001F4CA"},
      {"Living Life", "Collecting memories, reflecting on the past, life moments", "default", "\u2728"},
  };
}

}  // namespace tavrin::models
