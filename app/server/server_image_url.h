#pragma once
// Addresses of server pictures (garment photos, logos), which the server gives whole or relative
// to its image host, and the process-wide move of all pictures to plain HTTP that follows a
// successful HTTP fallback of the API.

#include <QString>

// The full address to load; empty for an empty path.
QString resolveImageUrl(const QString &path);

// VELK_IMAGE_URL, else the server's own address.
QString imageHost();

bool imagesUseHttp();
void switchImagesToHttp();

// Whether a picture may retry itself over HTTP (HTTP_FALLBACK); set with the API client.
bool imageHttpFallbackAllowed();
void setImageHttpFallbackAllowed(bool allowed);

// Tests: back to HTTPS, as at the start of a process.
void resetImagesToHttpsForTesting();
