// The message classes of CDAnet versions 2, 3 and 4. Each sets its version number and dictionary;
// the transaction layouts of each version override the layout operations of CCDAnetMsg.
#pragma once

#include "cdanet/cdanet2_msg.h"
#include "cdanet/cdanet3_msg.h"
#include "cdanet/cdanet4_msg.h"
