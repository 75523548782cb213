#include "notes_events_repository.h"
