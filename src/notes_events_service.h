#pragma once
// Stand-in: keeps its collaborators until the real service lands.

#include "notes_events_repository.h"
#include "security_service.h"

namespace lorvan {

class NotesEventsService {
public:
    NotesEventsService(NotesEventsRepository& repository, SecurityService& security) : repository(repository), security(security) {}
    NotesEventsRepository& repository;
    SecurityService& security;
};

}  // namespace lorvan
