#include "notes_events_service.h"
