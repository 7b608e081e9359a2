// What a station asks of a firmware image before it writes it: a pinned
// SHA-256 of the image's bytes (the image format's own checksum covers only
// the image's first part), and approval on the shared history server. One
// decision, the same in the window and in nxfwflash.
#pragma once

#include <QDateTime>
#include <QString>
#include <string>

#include "history/ImageApproval.h"
#include "history/ImagePolicyMessages.h"

struct TAppPaths;

struct TImagePolicy {
  QString ExpectSha256;  // lowercase hex; empty: any image
  // The setting's text when it is no SHA-256: then no image is written
  // (a pin that cannot be read pins nothing, and nothing unpinned goes out).
  QString ExpectInvalid;
  bool RequireApproved = false;
  QString RequireApprovedText;  // the setting as written, for the messages
};

// From the settings file's [IMAGES] section: ExpectSha256= and
// RequireApproved= (on unless empty or "0": a value that cannot be read
// leaves the station on the safe side).
TImagePolicy ReadImagePolicy(const TAppPaths& paths);

// What the station knows of the approved images.
struct TApprovalKnowledge {
  enum class TFrom {
    Nothing,    // no list at all
    Server,     // the server's list, just asked
    LocalCopy,  // the station's copy, the server being away
  };
  TFrom From = TFrom::Nothing;
  bool ServerNamed = false;  // the settings name a shared server
  TImageApprovals Approvals;
  QDateTime FetchedAt;  // when the list was taken from the server
};

struct TImageVerdict {
  bool Allowed = true;
  bool Approved = false;  // on the approved list, not revoked
  std::string Refusal;    // why not, when not allowed: a line for the user
};

// May the image read from `imageName` (a file's path, or the carried
// image's name) with `sha256` be written here, and if not, why.
TImageVerdict DecideImage(const TImagePolicy& policy, const TApprovalKnowledge& approvals,
                          const std::string& imageName, const std::string& sha256);
