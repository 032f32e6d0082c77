/*
 * Supplies the starting catalog, either generated in code or read from a JSON file. The sample is
 * the same on every run, since everything in it is computed from the loop counter. A seed file is
 * read whole, parsed and passed to CatalogFromJson, which checks its structure and ids.
 */
#include "devservice/seed.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/files.h"

namespace brenvale::devservice {

namespace {

const base::Error ErrSeedFile = base::Error::New("gallery seed could not be read");

constexpr const char* kPlaces[] = {"Harbour",  "Orchard", "Quarry", "Lantern", "Meadow",
                                   "Causeway", "Foundry", "Summit", "Terrace", "Willow"};
constexpr const char* kEvents[] = {"Wedding", "Portraits", "Open Day",
                                   "Regatta", "Gala",      "Graduation"};

}  // namespace

Catalog SampleCatalog() {
  Account main{"acct-1001", "Hale & Rowan Studio", {}};
  for (int i = 1; i <= 60; ++i) {
    Gallery g;
    g.id = fmt::format("gal-{:04d}", i);
    // For i = 7 this gives gal-0007, "Summit Portraits 2020", with two scenes that are both titled
    // "Part 1".
    g.title = fmt::format("{} {} {}", kPlaces[i % 10], kEvents[i % 6], 2020 + i % 7);
    g.owner_name = i % 4 == 0 ? "Ada Rowan" : "Morwen Hale";
    int scenes = i % 5;  // every fifth gallery has no scenes
    for (int s = 1; s <= scenes; ++s) {
      std::string title = fmt::format("Part {}", s);
      if (i % 7 == 0 && s == 2) title = "Part 1";  // repeated title
      // Gallery 9 has four scenes, for instance, and its fourth is untitled.
      if (i % 9 == 0 && s == scenes) title = "";   // untitled scene
      g.scenes.push_back({fmt::format("sec-{:04d}-{}", i, s), title});
    }
    main.galleries.push_back(std::move(g));
  }
  // Indexes count from 0, so these two are gal-0003 and gal-0011.
  main.galleries[2].title = "Ünïcode & <Markup> \"Quotes\"";
  main.galleries[10].title = "";  // an untitled gallery

  Account other{"acct-2002", "Northlight Collective", {}};
  for (int i = 1; i <= 3; ++i)
    other.galleries.push_back({fmt::format("nl-{:02d}", i),
                               fmt::format("Northlight Archive {}", i),
                               "Northlight Collective",
                               {{fmt::format("nl-{:02d}-a", i), "Selects"}}});
  return Catalog{{std::move(main), std::move(other)}};
}

base::Result<Catalog> LoadSeed(const std::string& path) {
  auto fd = base::OpenNoFollow(path);
  if (!fd.ok()) return base::Errorf("{}: {}", ErrSeedFile, fd.error());
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) return base::Errorf("{}: {}", ErrSeedFile, base::ErrnoError("read", path, errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Tested after each append, so the text can pass 64 MiB by at most one buffer before reading
    // stops.
    if (text.size() > (64u << 20)) return base::Errorf("{}: too large", ErrSeedFile);
  }
  // With exceptions turned off, a syntax error comes back as a discarded value.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return base::Errorf("{}: not JSON", ErrSeedFile);
  return CatalogFromJson(j);
}

}  // namespace brenvale::devservice
