#include "sqlite_helper.h"
