// No DNS-SD here: the system offers no daemon the service uses (Windows).
#include "service/announce/announcer.h"

struct Announcer::Impl {};

Announcer::Announcer(std::string, std::string) {}

Announcer::~Announcer() = default;

void Announcer::Add(const std::vector<Announcement>&) {}

void Announcer::Stop() {}
