#pragma once

#include <QNetworkReply>

// Whether a reply's error only reports the HTTP status of an answer that did arrive (4xx,
// 5xx), as opposed to a failed transfer.
inline bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}
