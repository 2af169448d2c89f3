/*
 * Builds the settings form and moves setting texts between a key-to-text map and the form's
 * widgets. set_values fills the fields from the stored map, and values() reads them back under the
 * same keys. A click on the save button checks the entries, asks for confirmation and emits
 * saved(); the handler does the storing during that emit and reports a failure through
 * save_failed. Only then does the page confirm the save and announce a changed default rate.
 */
#include "hub/ui/settings/settings_panel.h"

#include "core/formatting.h"
#include "hub/common/whole_number.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace zentavo::ui {

namespace {

// A combo box entry: the label is what the operator reads, the code is the item data that values()
// returns.
struct Choice {
    const char* label;
    const char* code;
};

// Names of the currencies of core::CURRENCY_SYMBOLS, in the same order.
constexpr std::array<const char*, core::CURRENCY_SYMBOLS.size()> CURRENCY_NAMES = {
    "Pakistani Rupee", "US Dollar",         "Euro",
    "British Pound",   "Indian Rupee",      "UAE Dirham",
    "Saudi Riyal",     "Bangladeshi Taka",  "Nigerian Naira",
    "Turkish Lira",    "Indonesian Rupiah", "Philippine Peso"};

constexpr std::array<Choice, 2> VOICE_LANGUAGES = {{{"English", "en"}, {"Urdu", "ur"}}};

// "Euro — € (EUR)"; a currency whose symbol is its code shows it once: "UAE Dirham — AED".
QString currency_label(std::size_t index) {
    // One index reads both tables, so a currency added or moved in one has to be added or moved in
    // the other.
    const core::CurrencySymbol& currency = core::CURRENCY_SYMBOLS[index];
    const QString code = QString::fromLatin1(currency.code.data(), qsizetype(currency.code.size()));
    const QString symbol =
        QString::fromUtf8(currency.symbol.data(), qsizetype(currency.symbol.size()));
    QString label = QLatin1String(CURRENCY_NAMES[index]) + QStringLiteral(" \u2014 ") + symbol;
    if (symbol != code)
        label += QStringLiteral(" (%1)").arg(code);
    return label;
}

QLineEdit* whole_number_box() {
    auto* box = new QLineEdit;
    // The validator limits typing to the int range, negatives included, but still lets an empty
    // box or a lone "-" stand, and setText bypasses it. The text can therefore be something other
    // than a number, which is why saving checks the values again. The box owns its validator.
    box->setValidator(new QIntValidator(box));
    return box;
}

QString text_of(const controllers::SettingsValues& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? QString() : QString::fromStdString(found->second);
}

// A flag setting: "1" (or the "true" older stores wrote) is on, anything else off.
bool is_on(const controllers::SettingsValues& values, const char* key) {
    const QString flag = text_of(values, key);
    return flag == QLatin1String("1") || flag == QLatin1String("true") ||
           flag == QLatin1String("True");
}

// Selects the entry carrying the code, else the first entry.
void select_code(QComboBox* box, const QString& code) {
    // findData gives -1 for a code no entry carries. In the voice box "ur" selects index 1, while
    // "fr" or an empty text selects index 0, English.
    const int index = box->findData(code);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// A titled card and the form inside it. The pointers do not own: the widgets belong to the page
// once the frame is added to its layout.
struct Section {
    QFrame* frame;
    QFormLayout* form;
};

Section new_section(const QString& title) {
    const SectionCard card = new_section_card(title);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    form->setHorizontalSpacing(16);
    card.column->addLayout(form);
    return {card.frame, form};
}

// Gives every label of the forms the width of the widest and the height of its field, text
// centred, so that the fields of all sections line up and each label sits level with its box.
// Sizes are measured once the page sheet applies to the widgets.
void align_labels(std::initializer_list<QFormLayout*> forms) {
    // The width has to be known across all forms before any label is sized, hence two passes:
    // widest labels of 120, 180 and 150 pixels in three forms give every label 180.
    int width = 0;
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            // Each row must hold a label widget and a field widget. A row that spans both columns
            // or holds a layout as its field would give a null item or widget here, and it is used
            // unchecked.
            QWidget* label = form->itemAt(row, QFormLayout::LabelRole)->widget();
            label->ensurePolished();
            width = std::max(width, label->sizeHint().width());
        }
    }
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label =
                qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            field->ensurePolished();
            label->setMinimumSize(width, field->sizeHint().height());
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

} // namespace

SettingsPanel::SettingsPanel(QWidget* parent)
    : QWidget(parent)
    , default_rate_(whole_number_box())
    , currency_(new QComboBox)
    , rounding_step_(whole_number_box())
    , rounding_mode_(new QComboBox)
    , auto_approve_(new QCheckBox)
    , auto_approve_cap_(whole_number_box())
    , request_sound_(new QCheckBox)
    , web_show_takings_(new QCheckBox)
    , require_shift_(
          new QCheckBox(QStringLiteral("Require an open shift to start or end a session")))
    , payment_methods_(new QLineEdit)
    , brand_(new QLineEdit)
    , voice_lang_(new QComboBox)
    , admin_user_(new QLineEdit)
    , password_input_(new QLineEdit)
    , password_repeat_(new QLineEdit)
    , save_button_(new QPushButton(QStringLiteral("Save changes"))) {
    style_as_page(*this);

    for (std::size_t i = 0; i < core::CURRENCY_SYMBOLS.size(); ++i) {
        const std::string_view code = core::CURRENCY_SYMBOLS[i].code;
        currency_->addItem(currency_label(i),
                           QString::fromLatin1(code.data(), qsizetype(code.size())));
    }
    // These entries carry no item data: the visible text is itself the stored value, so rewording
    // or translating it would change what values() returns and what set_values finds.
    rounding_mode_->addItems({QStringLiteral("nearest"), QStringLiteral("up")});
    for (const Choice& language : VOICE_LANGUAGES)
        voice_lang_->addItem(QLatin1String(language.label), QLatin1String(language.code));
    for (QLineEdit* box : {password_input_, password_repeat_}) {
        box->setEchoMode(QLineEdit::Password);
        box->setPlaceholderText(QStringLiteral("(unchanged)"));
    }

    // The sections scroll, while the footer added below them sits outside the scrolling area, so
    // the save button stays in view however long the form gets.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const ScrollingColumn scrolling = new_scrolling_column();
    QVBoxLayout* sections = scrolling.column;
    sections->setContentsMargins(20, 20, 20, 12);
    sections->setSpacing(16);

    const Section billing = new_section(QStringLiteral("Billing & Rounding"));
    billing.form->addRow(QStringLiteral("Default rate (per hour)"), default_rate_);
    billing.form->addRow(QStringLiteral("Currency"), currency_);
    billing.form->addRow(QStringLiteral("Rounding step"), rounding_step_);
    billing.form->addRow(QStringLiteral("Rounding mode"), rounding_mode_);
    billing.form->addRow(QStringLiteral("Auto-approve extends"), auto_approve_);
    billing.form->addRow(QStringLiteral("Auto-approve cap (min)"), auto_approve_cap_);
    const Section branding = new_section(QStringLiteral("Branding & Voice"));
    branding.form->addRow(QStringLiteral("Brand"), brand_);
    branding.form->addRow(QStringLiteral("Voice language"), voice_lang_);
    branding.form->addRow(QStringLiteral("Sound on a new request"), request_sound_);
    const Section till = new_section(QStringLiteral("Till"));
    till.form->addRow(QStringLiteral("Shifts"), require_shift_);
    till.form->addRow(QStringLiteral("Other payment methods"), payment_methods_);
    payment_methods_->setPlaceholderText(QStringLiteral("Card, JazzCash (Cash is always offered)"));
    const Section security = new_section(QStringLiteral("Security & Network"));
    security.form->addRow(QStringLiteral("Admin username"), admin_user_);
    security.form->addRow(QStringLiteral("New admin password"), password_input_);
    security.form->addRow(QStringLiteral("Repeat new password"), password_repeat_);
    security.form->addRow(QStringLiteral("Show today's takings on the phone"), web_show_takings_);
    for (const Section& section : {billing, branding, till, security})
        sections->addWidget(section.frame);
    sections->addStretch(1);
    outer->addWidget(scrolling.area, 1);
    // Runs after the sections have joined the page, because the size hints depend on the style the
    // widgets inherit from it. A new section has to be listed both here and in the loop above, or
    // its fields will not line up or it will not show.
    align_labels({billing.form, branding.form, till.form, security.form});

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 16);
    footer->addStretch(1);
    save_button_->setObjectName(QStringLiteral("primary"));
    save_button_->setMinimumWidth(150);
    footer->addWidget(save_button_);
    outer->addLayout(footer);

    connect(save_button_, &QPushButton::clicked, this, &SettingsPanel::_on_save_clicked);
}

// Leaves both password boxes alone, since the password is not part of the values.
void SettingsPanel::set_values(const controllers::SettingsValues& values) {
    select_code(currency_, text_of(values, "currency"));
    select_code(voice_lang_, text_of(values, "voice_lang"));

    const QString mode = text_of(values, "rounding_mode");
    // A missing mode counts as "nearest", and so does a text that matches no entry. The match is
    // exact and case-sensitive: "up" selects index 1, "Up" gives -1 and falls back to index 0.
    const int mode_index =
        rounding_mode_->findText(mode.isEmpty() ? QStringLiteral("nearest") : mode);
    rounding_mode_->setCurrentIndex(mode_index < 0 ? 0 : mode_index);

    auto_approve_->setChecked(is_on(values, "auto_approve"));
    request_sound_->setChecked(is_on(values, "request_sound"));
    // On by default: only a stored "0" turns it off, as for its reader.
    web_show_takings_->setChecked(text_of(values, "web_show_takings") != QLatin1String("0"));
    require_shift_->setChecked(is_on(values, "require_shift"));
    payment_methods_->setText(text_of(values, "payment_methods"));

    // Kept apart from the box so that a save can compare the typed rate with the stored one. Only
    // this method updates it, so it has to run after a save for the next comparison to start from
    // the new rate.
    stored_default_rate_ = text_of(values, "default_rate_pkr");
    default_rate_->setText(stored_default_rate_);
    rounding_step_->setText(text_of(values, "rounding_step"));
    auto_approve_cap_->setText(text_of(values, "auto_approve_cap"));
    brand_->setText(text_of(values, "brand"));
    admin_user_->setText(text_of(values, "admin_user"));
}

// Holds neither password nor repeat; the password is read through new_password(). Flags come back
// only as "1" or "0", so a flag stored as "true" is given as "1" here. A new setting needs its key
// here, in set_values and in field().
controllers::SettingsValues SettingsPanel::values() const {
    return {
        {"default_rate_pkr", default_rate_->text().toStdString()},
        {"rounding_step", rounding_step_->text().toStdString()},
        {"rounding_mode", rounding_mode_->currentText().toStdString()},
        {"auto_approve", auto_approve_->isChecked() ? "1" : "0"},
        {"auto_approve_cap", auto_approve_cap_->text().toStdString()},
        {"brand", brand_->text().toStdString()},
        {"voice_lang", voice_lang_->currentData().toString().toStdString()},
        {"currency", currency_->currentData().toString().toStdString()},
        {"admin_user", admin_user_->text().toStdString()},
        {"request_sound", request_sound_->isChecked() ? "1" : "0"},
        {"web_show_takings", web_show_takings_->isChecked() ? "1" : "0"},
        {"require_shift", require_shift_->isChecked() ? "1" : "0"},
        {"payment_methods", payment_methods_->text().toStdString()},
    };
}

QWidget* SettingsPanel::field(const std::string& key) const {
    const std::pair<const char*, QWidget*> fields[] = {{"default_rate_pkr", default_rate_},
                                                       {"currency", currency_},
                                                       {"rounding_step", rounding_step_},
                                                       {"rounding_mode", rounding_mode_},
                                                       {"auto_approve", auto_approve_},
                                                       {"auto_approve_cap", auto_approve_cap_},
                                                       {"brand", brand_},
                                                       {"voice_lang", voice_lang_},
                                                       {"admin_user", admin_user_},
                                                       {"request_sound", request_sound_},
                                                       {"web_show_takings", web_show_takings_},
                                                       {"require_shift", require_shift_},
                                                       {"payment_methods", payment_methods_}};
    // `key` is a std::string, so this compares the characters, not the pointers.
    for (const auto& [name, widget] : fields)
        if (key == name)
            return widget;
    return nullptr;
}

QString SettingsPanel::new_password() const {
    return password_input_->text();
}

// Runs in a fixed order: check, confirm, emit, look for a failure, confirm the save, announce the
// rate. Each early return leaves the fields as they are, so the operator can correct an entry and
// try again.
void SettingsPanel::_on_save_clicked() {
    // An entry its readers cannot use, or a new password that is too short or was not typed
    // the same twice, refuses the whole save; the fields keep the edits.
    std::optional<std::string> refusal = controllers::settings_refusal(values());
    if (!refusal)
        refusal = controllers::password_refusal(password_input_->text().toStdString(),
                                                password_repeat_->text().toStdString());
    if (refusal) {
        prompts_.warn(this, QStringLiteral("Settings not saved"), QString::fromStdString(*refusal));
        return;
    }
    if (!prompts_.ask(this, QStringLiteral("Save settings"),
                      QStringLiteral("Save these settings?")))
        return;
    // Both texts are copied before the emit because a slot of saved() may call set_values, which
    // overwrites the stored rate and the box; comparing afterwards would then find no change.
    const QString rate_before = stored_default_rate_;
    const QString rate_saved = default_rate_->text();
    // Cleared first so that a failure from an earlier attempt is not shown for this one. The
    // result is read right after the emit, so the handler must be connected directly and call
    // save_failed before it returns; a queued handler would report too late and the page would
    // confirm the save.
    save_failure_.reset();
    emit saved();
    if (save_failure_) {
        prompts_.warn(this, QStringLiteral("Settings not saved"), *save_failure_);
        return;
    }
    // The save hook clears the password box; its repeat goes with it.
    password_repeat_->clear();
    prompts_.inform(this, QStringLiteral("Settings saved"),
                    QStringLiteral("Your settings have been saved."));
    // Compares numbers, not texts. A stored "100" and a typed "120" emit default_rate_changed(100,
    // 120); an unchanged rate emits nothing, nor does a text on either side that yields no whole
    // number, such as when no rate was stored before.
    const std::optional<std::int64_t> from = hub::whole_number_in(rate_before.toStdString());
    const std::optional<std::int64_t> to = hub::whole_number_in(rate_saved.toStdString());
    if (from && to && *from != *to)
        emit default_rate_changed(*from, *to);
}

} // namespace zentavo::ui
