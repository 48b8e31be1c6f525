// analysis: how the estimation engine packs a measurement block's items.
//
// The engine packs a pattern's answers to a group of consecutive items of
// one block into one code of a mixed-radix number: item i of the group is
// digit i (the lowest first), its radix the item's number of digits (its
// answer categories, plus one for a missing answer when the data have
// any).  Each group has a table with one row per code; the tables of all
// groups lie one after another.
#ifndef ZUK_ANALYSIS_ITEM_GROUPS_H_
#define ZUK_ANALYSIS_ITEM_GROUPS_H_

namespace analysis {

struct ItemGroup {
  int first = 0;  // the group's first item (a column of the data set)
  int count = 0;  // its items
  int rows = 0;   // rows of its table: at least the product of the radices
  int table = 0;  // its table's first row among all groups' rows
};

}  // namespace analysis

#endif  // ZUK_ANALYSIS_ITEM_GROUPS_H_
