// DNS-SD through avahi-daemon, with Avahi's client library.
//
// Avahi's own threaded poll runs the client: its D-Bus calls wait for the
// daemon's answers, which on the server's I/O thread would hold up every
// client of the service; on a thread of their own they hold up nothing.
// Everything below but Add and Stop runs on that thread.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <chrono>
#include <future>
#include <thread>

#include "service/announce/announcer.h"
#include "service/core/journal.h"

namespace {

// How long after a failure to reach the system bus the client is made anew.
constexpr unsigned kRetryMs = 10000;
// How long Stop waits for the daemon's answers before it leaves them.
constexpr auto kStopWait = std::chrono::seconds(2);

}  // namespace

struct Announcer::Impl {
  std::string line;
  std::string name;  // chosen when the daemon is first reached; changed on a collision
  std::vector<Announcement> services;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  AvahiTimeout* retry = nullptr;
  std::string lastNote;

  // A note for the journal, each only once in a row: a daemon that stays
  // away is told once, not at every try.
  void Note(JournalPriority priority, const std::string& text) {
    if (text == lastNote) return;
    lastNote = text;
    WriteJournal(priority, "m2100d: announcing: " + text);
  }

  void RetryIn(unsigned ms) {
    timeval when{};
    avahi_elapse_time(&when, ms, 0);
    avahi_threaded_poll_get(poll)->timeout_update(retry, &when);
  }

  void Connect();
  void OnClient(AvahiClient* c, AvahiClientState state);
  void Publish(AvahiClient* c);
  bool AddServices();
  void OnGroup(AvahiEntryGroupState state);
  void Rename();
};

namespace {

void ClientCallback(AvahiClient* c, AvahiClientState state, void* impl) {
  static_cast<Announcer::Impl*>(impl)->OnClient(c, state);
}

void GroupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* impl) {
  static_cast<Announcer::Impl*>(impl)->OnGroup(state);
}

void RetryCallback(AvahiTimeout*, void* impl) { static_cast<Announcer::Impl*>(impl)->Connect(); }

std::string ServicesText(const std::vector<Announcement>& services) {
  std::string text;
  for (const Announcement& a : services) {
    text += (text.empty() ? "" : ", ") + a.type + " port " + std::to_string(a.port);
  }
  return text;
}

}  // namespace

void Announcer::Impl::Connect() {
  int error = 0;
  // NO_FAIL: a daemon that is not running yet is waited for (the client's
  // CONNECTING state), not a failure.
  client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, ClientCallback, this, &error);
  if (client == nullptr) {
    Note(JournalPriority::kWarning, std::string("cannot reach the system bus (") + avahi_strerror(error) +
                                        "); trying again every " + std::to_string(kRetryMs / 1000) + " s");
    RetryIn(kRetryMs);
  }
}

void Announcer::Impl::OnClient(AvahiClient* c, AvahiClientState state) {
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING: Publish(c); break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host's own name is being settled: announced again once it is.
      if (group != nullptr) avahi_entry_group_reset(group);
      break;
    case AVAHI_CLIENT_CONNECTING:
      Note(JournalPriority::kInfo, "avahi-daemon is not running; the ports are announced when it starts");
      break;
    case AVAHI_CLIENT_FAILURE:
      // The daemon went (or the bus did): a new client waits for it again.
      Note(JournalPriority::kWarning, std::string("avahi-daemon is gone (") + avahi_strerror(avahi_client_errno(c)) +
                                          "); waiting for it again");
      group = nullptr;  // freed with its client
      avahi_client_free(c);
      client = nullptr;
      RetryIn(1000);
      break;
  }
}

void Announcer::Impl::Publish(AvahiClient* c) {
  client = c;  // the first callback comes before avahi_client_new returns
  if (services.empty()) return;
  if (name.empty()) name = ServiceName(line, avahi_client_get_host_name(c));
  name = FittedServiceName(name);
  if (group == nullptr) group = avahi_entry_group_new(c, GroupCallback, this);
  if (group == nullptr) {
    Note(JournalPriority::kWarning, std::string("avahi-daemon refuses an entry group: ") +
                                        avahi_strerror(avahi_client_errno(c)));
    return;
  }
  avahi_entry_group_reset(group);
  if (!AddServices()) return;
  if (const int error = avahi_entry_group_commit(group); error < 0) {
    Note(JournalPriority::kWarning, std::string("avahi-daemon refuses the services: ") + avahi_strerror(error));
  }
}

// Adds every service to the group; false when one is refused (a name taken
// picks another name and starts again).
bool Announcer::Impl::AddServices() {
  for (const Announcement& a : services) {
    AvahiStringList* txt = nullptr;
    for (const std::string& s : a.txt) txt = avahi_string_list_add(txt, s.c_str());
    const int error = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                           static_cast<AvahiPublishFlags>(0), name.c_str(),
                                                           a.type.c_str(), nullptr, nullptr, a.port, txt);
    avahi_string_list_free(txt);
    if (error == AVAHI_ERR_COLLISION) {
      Rename();
      return false;
    }
    if (error < 0) {
      Note(JournalPriority::kWarning, "avahi-daemon refuses " + a.type + " port " + std::to_string(a.port) + ": " +
                                          avahi_strerror(error));
      return false;
    }
  }
  return true;
}

void Announcer::Impl::Rename() {
  char* other = avahi_alternative_service_name(name.c_str());
  Note(JournalPriority::kInfo, "the name \"" + name + "\" is taken on the network; now \"" + other + "\"");
  name = other;
  avahi_free(other);
  Publish(client);
}

void Announcer::Impl::OnGroup(AvahiEntryGroupState state) {
  if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
    Note(JournalPriority::kInfo, "\"" + name + "\": " + ServicesText(services));
  } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    Rename();
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    Note(JournalPriority::kWarning, std::string("avahi-daemon dropped the services: ") +
                                        avahi_strerror(avahi_client_errno(client)));
  }
}

Announcer::Announcer(std::string line, std::string name) : impl_(std::make_shared<Impl>()) {
  impl_->line = std::move(line);
  impl_->name = std::move(name);
}

Announcer::~Announcer() { Stop(); }

void Announcer::Add(const std::vector<Announcement>& services) {
  if (services.empty() || !impl_) return;
  Impl& impl = *impl_;
  if (impl.poll == nullptr) {
    impl.poll = avahi_threaded_poll_new();
    if (impl.poll == nullptr) {
      impl.Note(JournalPriority::kWarning, "no thread for announcing; nothing is announced");
      return;
    }
    const timeval now{};  // due at once: the client is made on the poll's thread, never on the caller's
    impl.retry = avahi_threaded_poll_get(impl.poll)->timeout_new(avahi_threaded_poll_get(impl.poll), &now,
                                                                 RetryCallback, &impl);
    impl.services = services;
    avahi_threaded_poll_start(impl.poll);
    return;
  }
  avahi_threaded_poll_lock(impl.poll);
  impl.services.insert(impl.services.end(), services.begin(), services.end());
  if (impl.client != nullptr && avahi_client_get_state(impl.client) == AVAHI_CLIENT_S_RUNNING) {
    impl.Publish(impl.client);
  }
  avahi_threaded_poll_unlock(impl.poll);
}

void Announcer::Stop() {
  if (!impl_ || impl_->poll == nullptr) return;
  // Freeing the client withdraws the services, a call to the daemon that
  // may not answer: on a thread of its own, waited for a bounded time.
  std::shared_ptr<Impl> impl = std::move(impl_);
  auto done = std::async(std::launch::async, [impl] {
    avahi_threaded_poll_stop(impl->poll);
    if (impl->client != nullptr) avahi_client_free(impl->client);
    avahi_threaded_poll_free(impl->poll);  // frees the retry's timeout too
  });
  if (done.wait_for(kStopWait) != std::future_status::ready) {
    WriteJournal(JournalPriority::kWarning, "m2100d: announcing: avahi-daemon does not answer; left as it is");
    // The future's own end would wait: a thread that keeps it is left to the process's end.
    std::thread([d = std::move(done)]() mutable { d.wait(); }).detach();
  }
}
