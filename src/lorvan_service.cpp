#include "lorvan_service.h"
