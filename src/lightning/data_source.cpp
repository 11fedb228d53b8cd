#include "lightning/data_source.h"

#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/raw_strikes.h"

const NetworkFiles* find_network(char letter) {
  for (const NetworkFiles& n : kNetworks)
    if (n.letter == letter) return &n;
  return nullptr;
}

DataSource data_source(const PARAM_INFO& var) {
  const NetworkFiles* net = var.fmode[0] != '\0' && var.fmode[1] == '\0' ? find_network(var.fmode[0]) : nullptr;
  if (!net) return {};
  const PeriodKind& kind = period_kind(var.tmode);
  return {&kind, net->pattern(kind.files)};
}

void read_source(const PARAM_INFO& var, int** grid) {
  const DataSource src = data_source(var);
  if (!src) return;
  if (src.kind->real_time()) {
    int lcount = 0;
    const std::vector<LDATA> ldata = ReadLightingRaw(var, src.pattern, &lcount);
    if (lcount != 0) real_time_data_read(var, lcount, ldata.data(), grid);
  } else {
    lgt_data_read(var, grid, src.pattern);
  }
}
