#include "lorvan_repository.h"
