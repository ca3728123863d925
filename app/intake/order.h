#pragma once
// A laundry order as the server sends it, read into immutable records. Reading is strict by key
// kind (JsonReadError on a missing required key or a wrong type); a few server values whose type
// varies are read leniently. toJson writes every key back, in the server's key order.

#include "core/json.h"
#include "core/strict_json.h" // JsonReadError

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct OrderImage {
    QString id;
    QString url;
    int sortOrder = 0;

    static OrderImage fromJson(const Json &json);
    Json toJson() const;
};

// The images of a line: none unless the value is a list; elements that are not objects are
// skipped, an object without a text "id" or "url" fails the reading.
std::optional<std::vector<OrderImage>> orderImagesFromJson(const Json &value);

struct OrderLine {
    QString id;
    std::optional<QString> orderNumber;
    QString orderId;
    QString productId;
    QString productName;
    double price = 0;
    double discount = 0;
    double amountPaid = 0;
    int quantity = 0;
    std::optional<QString> color;
    std::optional<QString> details;
    std::optional<QString> remark;
    std::optional<double> adjustPrice;
    QString unit;
    double totalPrice = 0;
    bool isFixedPrice = false;
    bool isVirtual = false;
    std::optional<QString> effects;
    std::optional<QString> parts;
    QString createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> pickedAt;
    QString status;
    std::optional<QString> serviceStatus;
    std::optional<std::vector<OrderImage>> orderImages;
    std::optional<Json> shelves;     // as received
    std::optional<Json> shelfItems;  // as received
    std::optional<QString> shelfNo;

    static OrderLine fromJson(const Json &json);
    Json toJson() const;
};

struct Order {
    QString id;
    std::optional<QString> orderNumber;
    QString operatorId;
    QString operatorName;
    QString shopId;
    std::optional<QString> shopName;
    std::optional<QString> issuerShopId;
    std::optional<QString> issuerShopName;
    std::optional<QString> clientId;
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    std::optional<QString> paymentType;
    std::optional<QString> cardId;
    std::optional<QString> cardNumber;
    std::optional<QString> remark;
    double totalPrice = 0;
    double totalDiscount = 0;
    double totalAmountPaid = 0;
    double onceDiscountAmount = 0;
    double campaignDiscount = 0;
    double pickupAdjustmentAmount = 0;
    QString createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> finishedAt;
    std::optional<std::vector<OrderLine>> orderLines;
    QString status;
    std::optional<bool> hasPassword;
    bool isCrossShop = false;
    bool isCredit = false;
    double creditAmount = 0;
    std::optional<QString> creditSettleAt;
    QStringList tags;

    static Order fromJson(const Json &json);
    Json toJson() const;
};
