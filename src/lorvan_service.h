#pragma once
// Stand-in: keeps its collaborators until the real service lands.

#include "lorvan_repository.h"
#include "security_service.h"

namespace lorvan {

class LorvanService {
public:
    LorvanService(LorvanRepository& repository, SecurityService& security) : repository(repository), security(security) {}
    LorvanRepository& repository;
    SecurityService& security;
};

}  // namespace lorvan
