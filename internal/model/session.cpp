// One row of the per-user session summary (the record is plain data).
#include "internal/model/session.h"
