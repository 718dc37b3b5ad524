/*
 * Forwards each call to the SessionHost it owns.
 */
#include "service/server/server.h"

#include <utility>

#include "service/server/session_host.h"

Server::Server(ServerOptions options) : host_(std::make_unique<SessionHost>(std::move(options))) {}

// Defined here, where SessionHost is complete, as unique_ptr's deleter requires.
Server::~Server() = default;

void Server::Attach(LineOwner& line) { host_->line = &line; }

void Server::Run() { host_->Run(); }

void Server::Stop() { host_->Stop(); }
