// What the simulated insurer answers to one CDAnet request: a response
// message of the same version, built by the CDAnet engine from the request
// (translation into the response transaction), with the insurer's own
// reference number, or a rejection carrying the request's errors.
#pragma once

#include <string>
#include <vector>

struct InsurerAnswer {
  bool isCdanet = false;      // false: no CDAnet message could be read at all
  std::string problem;        // why, when isCdanet is false
  int version = 0;            // 2, 3 or 4
  int requestCode = 0;        // the request's transaction code, 0 when invalid
  int responseCode = 0;       // the transaction code answered
  std::vector<int> requestErrors;   // error codes recorded on the request
  std::vector<int> reportedErrors;  // error codes the response reports
  std::string text;           // the CDAnet response message (Windows-1252)
};

// The response transaction for a request code: claims (01, 07) get an
// explanation of benefits (21) or, rejected, a claim acknowledgement (11); a
// predetermination (03) its explanation (23) or acknowledgement (13);
// 02 12, 04 14, 05 15, 06 16, 08 18, 09 19; anything else 11.
int insurerResponseCode(int requestCode, bool rejected);

// Builds the answer to request (Windows-1252 text). reference becomes the
// transaction reference number (G01) where the response carries one.
InsurerAnswer answerCdanetRequest(const std::string& request, const std::string& reference);
