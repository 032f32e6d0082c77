// The identifier and catalog-path rules.
#include <gtest/gtest.h>

#include "lightroom/validate.h"

namespace brenvale::lightroom {
namespace {

TEST(ValidateTest, Identifiers) {
  EXPECT_TRUE(validID("a"));
  EXPECT_TRUE(validID(std::string(256, 'x')));
  EXPECT_TRUE(validID("with space/and:colon"));
  EXPECT_FALSE(validID(""));
  EXPECT_FALSE(validID(std::string(257, 'x')));
  EXPECT_FALSE(validID(std::string("a\0b", 3)));
  EXPECT_FALSE(validID("a\rb"));
  EXPECT_FALSE(validID("a\nb"));
}

TEST(ValidateTest, CatalogPaths) {
  EXPECT_TRUE(validCatalogPath("/Users/ada/Photos.lrcat"));
  EXPECT_TRUE(validCatalogPath("/Photos.LrCat"));
  EXPECT_TRUE(validCatalogPath("/" + std::string(4089, 'a') + ".lrcat"));
  EXPECT_FALSE(validCatalogPath("/" + std::string(4090, 'a') + ".lrcat"));
  EXPECT_FALSE(validCatalogPath("Photos.lrcat"));
  EXPECT_FALSE(validCatalogPath("/Photos.lrcat.bak"));
  EXPECT_FALSE(validCatalogPath("/Photos.lrcat-data"));
  EXPECT_FALSE(validCatalogPath("/a\n/Photos.lrcat"));
  EXPECT_FALSE(validCatalogPath(""));
}

}  // namespace
}  // namespace brenvale::lightroom
