// Two includes the stage order forbids.
#include "analysis/engine/em.h"
#include "analysis/data/internal/reader.h"
#include "analysis/common/result.h"
