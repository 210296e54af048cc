// The driver's application object: the frame specialised with the driver's defaults, settings and
// destinations, its banner and its run loop.
#pragma once

#include <string>
#include <vector>

#include "certs/library_state.h"
#include "driver/submission_entry.h"
#include "frame/relay.h"

class CTavrin : public CRelay {
 public:
  CTavrin();
  ~CTavrin() override;

  // Configuration path "tavrin.ini" and every default of the driver, replacing the frame's.
  void setDefaults() override;
  std::string getVersionBanner() override;
  // The frame's initialize, then the cached settings and the destinations; returns the frame's result.
  bool initialize(int argc, char** argv) override;

  // Appends the destinations named by the "Destination ..." sections.
  void getDestinations();

  const std::string& rootDirectory() const { return rootDirectory_; }
  const std::string& inputFilename() const { return inputFilename_; }
  const std::string& outputFilename() const { return outputFilename_; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  int sleepSeconds() const { return sleepSeconds_; }
  int nextCrlPublishNid() const { return libraries_.nextCrlPublishNid(); }

 private:
  CCryptoLibraries libraries_;
  std::string proxyServer_;
  std::string proxyUserId_;
  std::string proxyPassword_;
  int proxyPort_ = 0;
  std::string inputFilename_;
  std::string outputFilename_;
  std::string rootDirectory_;
  int sleepSeconds_ = 0;
  int readWriteTimeout_ = 0;
  int connectTimeout_ = 0;
  int dumpMsgBuffers_ = 0;
  int crlRefreshDelay_ = 0;
  std::vector<std::string> destinations_;
};

// The banner text for a build date and time in the compiler's forms ("Nov  4 2015", "hh:mm:ss").
std::string formatVersionBanner(const char* buildDate, const char* buildTime);
