// The state of the toolkit context between calls, and the way back to it after a call. The toolkit
// and its plug-ins chain callbacks into the context while a message is written or read (the
// digest of a signature, the cipher stream of encrypted parts, the DOM kept for verification,
// the mode bits they need) and take them out only when the message ends normally: an answer cut
// off or refused in the middle of an encrypted part leaves the decryption filter in place, and
// every later answer would be read as cipher text. The baseline is recorded once, when the client
// is set up, and restored after every call, whatever became of it.
//
// For the SOAP layer only. Not thread-safe: the client's thread.
#pragma once

struct soap;

// Records the context's message callbacks (send and receive preparation, filters, element and
// header hooks, the transport's send and receive), its modes and its per-message pointers as they
// are now. Once per context, after its plug-ins are registered; a second call records again.
void recordContextBaseline(struct soap* soap);

// Puts the recorded callbacks and modes back and clears the per-message pointers (header, fault,
// DOM, wsu:Id list, canonicalisation lists, engine data of the digest and cipher streams, event).
// After the call's memory was freed (soap_end); the plug-ins' own state is theirs to reset first.
// Nothing happens on a context whose baseline was never recorded.
void restoreContextBaseline(struct soap* soap);
