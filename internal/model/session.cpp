// The rows the session monitor reads (the records are plain data).
#include "internal/model/session.h"
