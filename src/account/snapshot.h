// The account as read at one moment: its state, the connected session, the chosen
// destination, the engine and the last notice for the status line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/client.h"
#include "platform/destination.h"

namespace brenvale::queue {
class Engine;
}

namespace brenvale::account {

enum class State {
  kUnconfigured,   // no service to sign in to
  kSignedOut,      // not connected
  kRestoring,      // checking the saved connection
  kPairing,        // waiting for the approval in the browser
  kConnected,      // connected and idle
  kOpening,        // connected, resolving an upload link
  kDisconnecting,  // connected, ending the session
  kEnding,         // the service refused the session: forgetting it
  kExpired,        // an upload link found the session over: sign in again
  kClosing,        // the program is quitting
};

// A text for the status line; seq grows with every notice, so a reader shows each one
// once, also when the text repeats.
struct Notice {
  int64_t seq = 0;
  std::string text;
};

struct Snapshot {
  State state = State::kUnconfigured;
  bool configured = false;  // there is a service to sign in to
  // Grows whenever the session (service client, token, account) changes: what was
  // taken at one generation is stale at another.
  int64_t generation = 0;

  // The connected session; empty unless signed in.
  std::shared_ptr<api::Client> client;
  std::string token;
  std::string accountID;
  std::string accountName;
  std::string origin;  // the service's; set once configured
  // The connected account's engine; none while a connection change runs. It may have
  // stopped on its own (its Err says why).
  std::shared_ptr<queue::Engine> engine;

  platform::Destination destination;
  bool destinationChosen = false;
  int64_t choice = 0;  // grows with every gallery chosen, by the user or by a link

  bool waitingForService = false;  // a restore waits for the service to answer
  std::string pairingCode;         // once the browser was asked to approve
  bool savingConnection = false;   // approved: the credential store is being asked
  std::string pendingHandoff;      // the newest link's code, until it is resolved
  Notice notice;

  // Connected, including while a link is resolved or the session ends.
  bool SignedIn() const {
    return state == State::kConnected || state == State::kOpening || state == State::kDisconnecting;
  }
  // A connection change runs.
  bool Busy() const {
    return state == State::kRestoring || state == State::kPairing || state == State::kOpening ||
           state == State::kDisconnecting || state == State::kEnding;
  }
  // Connected, idle, not closing: the gallery, scenes and finished uploads can be
  // worked on.
  bool Ready() const { return state == State::kConnected; }
  // Ready with a gallery chosen: photos can be added.
  bool CanAddPhotos() const { return Ready() && destinationChosen; }
  // What the account line says: a fixed text (one of texts.h) and what follows it, the
  // pairing code or the account's name, so that the window can show the fixed part in
  // the user's language.
  struct LineParts {
    const char* text;
    std::string rest;
  };
  LineParts Parts() const;
  std::string Line() const;
};

}  // namespace brenvale::account
