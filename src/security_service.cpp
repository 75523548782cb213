#include "security_service.h"
