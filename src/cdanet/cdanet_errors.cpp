// The CDAnet error table and the recording rules of the error list.
#include "cdanet/cdanet_errors.h"

#include "cdanet/cdanet_text.h"

// Codes 1-153, 997, 998 and 999 in this order, each English and French text
// as the carriers print them, in Windows-1252.
constexpr CDAnetErrorDef cdanetErrorTable[kCDAnetErrorCount + 1] = {
    {1, "Missing/Invalid Transaction Prefix",
     "Pr\xE9" "fixe de la transaction absent ou invalide",
     "A01"},
    {2, "Missing/Invalid Dental Claim # or Office Sequence #",
     "Num\xE9ro de demande de prestations ou de transaction du cabinet absent ou invalide",
     "A02"},
    {3, "Missing/Invalid Version Number",
     "Num\xE9ro de version absent ou invalide",
     "A03"},
    {4, "Missing/Invalid Transaction Code",
     "Code de la transaction absent ou invalide",
     "A04"},
    {5, "Missing/Invalid Carrier Identification Number",
     "Num\xE9ro de l'assureur absent ou invalide",
     "A05"},
    {6, "Missing/Invalid Software System ID",
     "Num\xE9ro du logiciel dentaire absent ou invalide",
     "A06"},
    {7, "Missing/Invalid Dentist Provider Number",
     "Num\xE9ro du dentiste attribu\xE9 par l'ADC absent ou invalide",
     "B01"},
    {8, "Missing/Invalid Dental Office Number",
     "Num\xE9ro du cabinet attribu\xE9 par l'ADC absent ou invalide",
     "B02"},
    {9, "Missing/Invalid Primary Policy/Plan Number",
     "Num\xE9ro de police ou r\xE9gime (premier assureur) absent ou invalide",
     "C01"},
    {10, "Missing/Invalid Division/Section Number",
     "Num\xE9ro de section ou de division absent ou invalide",
     "C11"},
    {11, "Missing/Invalid Subscriber Identification Number",
     "Num\xE9ro du titulaire de l'assurance absent ou invalide",
     "C02"},
    {12, "Missing/Invalid Relationship Code",
     "Code indiquant lien de parent\xE9 patient-titulaire absent ou invalide",
     "C03"},
    {13, "Missing/Invalid Patient's Sex",
     "Sexe du patient absent ou invalide",
     "C04"},
    {14, "Missing/Invalid Patient's Birthday",
     "Date de naissance du patient absente ou invalide",
     "C05"},
    {15, "Missing Patient's Last Name",
     "Nom de famille du patient absent ou invalide",
     "C06"},
    {16, "Missing Patient's First Name",
     "Pr\xE9nom du patient absent ou invalide",
     "C07"},
    {17, "Missing/Invalid Eligibility Exception Code",
     "Code indiquant exception quant \xE0 l'admissibilit\xE9 absent ou invalide",
     "C09"},
    {18, "Missing Name of School",
     "Nom de l'\xE9tablissement scolaire absent",
     "C10"},
    {19, "Missing Subscriber's Last Name or Name did not match to the one on file",
     "Nom de famille du titulaire de l'assurance absent ou non conforme au dossier",
     "D02"},
    {20, "Missing Subscriber's First Name or Name did not match to the one on file",
     "Pr\xE9nom du titulaire de l'assurance absent ou non conforme au dossier",
     "D03"},
    {21, "Missing Subscriber's Address",
     "Adresse du titulaire de l'assurance absente",
     "D05,D06"},
    {22, "Missing Subscriber's City",
     "Ville du titulaire de l'assurance absente",
     "D07"},
    {23, "Missing/Invalid Subscriber's Postal Code",
     "Code postal du titulaire de l'assurance absent ou invalide",
     "D09"},
    {24, "Invalid Language of Insured",
     "Langue premi\xE8re du titulaire de l'assurance invalide",
     "D10"},
    {25, "Missing/Invalid Subscriber's Birthday",
     "Date de naissance du titulaire de l'assurance absente ou invalide",
     "D01"},
    {26, "Invalid Secondary Carrier ID Number",
     "Num\xE9ro du second assureur invalide",
     "E01"},
    {27, "Missing/Invalid Secondary Policy/Plan Number",
     "Num\xE9ro de police ou r\xE9gime (second assureur) absent ou invalide",
     "E02"},
    {28, "Missing/Invalid Secondary Division/Section Number",
     "Num\xE9ro de division ou section (second assureur) absent ou invalide",
     "E05"},
    {29, "Missing/Invalid Secondary Plan Subscriber Number",
     "Num\xE9ro du titulaire (second assureur) absent ou invalide",
     "E03"},
    {30, "Missing/Invalid Secondary Subscriber's Birthday",
     "Date de naissance du titulaire (second assureur) absente ou invalide",
     "E04"},
    {31, "Claim should be submitted to the Secondary Carrier first. (The secondary is the primary carrier)",
     "Demande doit d'abord \xEAtre soumise au second assureur (second assureur = premier assureur)",
     ""},
    {32, "Missing/Invalid Payee Code",
     "Destinataire du paiement absent ou invalide",
     "F01"},
    {33, "Invalid Accident Date",
     "Date de l'accident invalide",
     "F02"},
    {34, "Missing/Invalid Number of Procedures Performed",
     "Nombre d'actes ex\xE9" "cut\xE9s absent ou invalide",
     "F06"},
    {35, "Missing/Invalid Procedure Code",
     "Code de l'acte absent ou invalide",
     "F08"},
    {36, "Missing/Invalid Date of Service",
     "Date \xE0 laquelle l'acte a \xE9t\xE9 ex\xE9" "cut\xE9 absente ou invalide",
     "F09"},
    {37, "Missing/Invalid International Tooth, Sextant, Quadrant or Arch Designation",
     "Num\xE9ro de dent international, sextant, quadrant ou site absent ou invalide",
     "F10"},
    {38, "Missing/Invalid Tooth Surface",
     "Surface de la dent absente ou invalide",
     "F11"},
    {39, "Invalid Date of Initial Placement (Upper)",
     "Date de la mise en bouche initiale au maxillaire invalide",
     "F04"},
    {40, "Missing/Invalid Response re: Treatment Required for Orthodontic Purposes",
     "R\xE9ponse absente ou invalide : Le traitement est-il requis en vue de soins d'orthodontie",
     "F05"},
    {41, "Missing/Invalid Dentist's Fee Claimed",
     "Honoraires demand\xE9s par le dentiste absents ou invalides",
     "F12"},
    {42, "Missing/Invalid Lab Fee",
     "Frais de laboratoire absents ou invalides",
     "F13"},
    {43, "Missing/Invalid Units of Time",
     "Unit\xE9 de temps absente ou invalide",
     ""},
    {44, "Message Length Field did not match length of message received",
     "Longueur du message indiqu\xE9" "e non identique \xE0 longueur du message re\xE7u",
     "A07"},
    {45, "Missing/Invalid E-Mail/Materials Forwarded Flag",
     "Indicateur de courrier \xE9lectronique ou d'informations suppl\xE9mentaires absent ou invalide",
     "A08"},
    {46, "Missing/Invalid Claim Reference Number",
     "Num\xE9ro de r\xE9" "f\xE9rence de la demande de prestations absent ou invalide",
     "G01"},
    {47, "Provider is not Authorized to access CDAnet",
     "Dentiste n'a pas acc\xE8s au r\xE9seau CDAnet et R\xE9seau ACDQ-CDAnet",
     ""},
    {48, "Please Submit Claim Manually",
     "Veuillez soumettre demande manuellement",
     ""},
    {49, "No outstanding responses from the network requested",
     "Pas de r\xE9ponse en suspens provenant du r\xE9seau demand\xE9" "e",
     ""},
    {50, "Missing/Invalid Procedure Line Number",
     "Num\xE9ro de ligne de l'acte absent ou invalide",
     "F07"},
    {51, "Predetermination number not found",
     "Num\xE9ro du plan de traitement introuvable",
     "F03"},
    {52, "At least one service must be entered for a claim/predetermination",
     "Demande de prestations ou plan de traitement doit contenir au moins un acte",
     ""},
    {53, "Missing/Invalid Subscriber's province",
     "Province du titulaire de l'assurance absente ou invalide",
     "D08"},
    {54, "Subscriber ID on reversal did not match that on the original claim",
     "Num\xE9ro du titulaire sur Refus non conforme \xE0 demande originale",
     ""},
    {55, "Reversal not for today's transaction",
     "Annulation ne concerne pas transaction du jour",
     ""},
    {56, "Provider's specialty code does not match that on file",
     "Code de sp\xE9" "cialit\xE9 du dentiste non conforme au dossier",
     ""},
    {57, "Missing/Invalid response to Question re: Is this an initial placement (Upper)",
     "R\xE9ponse absente ou invalide : S'agit-il de la mise en bouche initiale au maxillaire",
     "F15"},
    {58, "Number of procedures found did not match with number indicated",
     "Nombre d'actes non conforme au nombre indiqu\xE9",
     ""},
    {59, "Dental Office Software is not certified to submit transactions to CDAnet and Reseau ACDQ-CDAnet",
     "Logiciel dentaire du cabinet non autoris\xE9 \xE0 transmettre transactions au CDAnet et R\xE9seau ACDQ-CDAnet",
     ""},
    {60, "Claim Reversal Transaction cannot be accepted now, please try again later today",
     "Annulation ne peut \xEAtre accept\xE9" "e maintenant - R\xE9" "essayer plus tard aujourd'hui",
     ""},
    {61, "Network error, please re-submit transaction",
     "Erreur du r\xE9seau - Veuillez recommencer",
     ""},
    {62, "Missing/Invalid Billing Provider Number",
     "Num\xE9ro du dentiste destinataire du paiement absent ou invalide",
     "B03"},
    {63, "Missing/Invalid Billing Provider Office Number",
     "Num\xE9ro du cabinet destinataire du paiement absent ou invalide",
     "B04"},
    {64, "Missing/Invalid Referring Provider",
     "Dentiste ayant adress\xE9 (r\xE9" "f\xE9r\xE9) patient absent ou invalide",
     "B05"},
    {65, "Missing/Invalid Referral Reason Code",
     "Code indiquant motif de la recommandation absent ou invalide",
     "B06"},
    {66, "Missing/Invalid Plan Flag",
     "Indicateur d'un r\xE9gime de soins absent ou invalide",
     "C12"},
    {67, "Missing NIHB Plan fields",
     "Champs se rapportant au r\xE9gime NNSA absents",
     ""},
    {68, "Missing/Invalid Band Number",
     "Num\xE9ro de la bande absent ou invalide",
     "C13"},
    {69, "Missing/Invalid Family Number",
     "Num\xE9ro de la famille absent ou invalide",
     "C14"},
    {70, "Missing/Invalid Missing Teeth Map",
     "Odontogramme des dents manquantes absent ou invalide",
     "C15"},
    {71, "Missing/Invalid Secondary Relationship Code",
     "Code indiquant parent\xE9 patient-titulaire (second assureur) absent ou invalide",
     "E06"},
    {72, "Missing/Invalid Procedure Type Codes",
     "Code indiquant type d'acte absent ou invalide",
     "F16"},
    {73, "Missing/Invalid Remarks Code",
     "S\xE9rie de dents absente ou invalide",
     "F17"},
    {74, "Date of Service is a future date",
     "Date \xE0 laquelle l'acte a \xE9t\xE9 ex\xE9" "cut\xE9 est une date ult\xE9rieure",
     "F09"},
    {75, "Date of Service is more than one year old",
     "Date \xE0 laquelle l'acte a \xE9t\xE9 ex\xE9" "cut\xE9 est au-del\xE0 d'un an",
     "F09"},
    {76, "Group not acceptable through EDI",
     "Groupe non accept\xE9 par l'EDI",
     ""},
    {77, "Procedure Type not supported by carrier",
     "Type d'acte non couvert par l'assureur",
     ""},
    {78, "Please submit pre-authorization manually",
     "Veuillez soumettre plan de traitement manuellement",
     ""},
    {79, "Duplicate Claim",
     "Duplicata d'une demande de prestations",
     ""},
    {80, "Missing/Invalid Carrier Transaction Counter",
     "Compteur des transactions par assureur absent ou invalide",
     "A09"},
    {81, "Invalid Eligibility Date",
     "Date d'admissibilit\xE9 invalide",
     "C16"},
    {82, "Invalid Card Sequence/Version Number",
     "Num\xE9ro de s\xE9quence ou version de la carte invalide",
     "D11"},
    {83, "Missing/Invalid Secondary Subscriber's Last Name",
     "Nom de famille du titulaire (second assureur) absent ou invalide",
     "E08"},
    {84, "Missing/Invalid Secondary Subscriber's First Name",
     "Pr\xE9nom du titulaire (second assureur) absent ou invalide",
     "E09"},
    {85, "Invalid Secondary Subscriber's Middle Initial",
     "Lettre initiale du second pr\xE9nom du titulaire (second assureur) invalide",
     "E10"},
    {86, "Missing Secondary Subscriber's Address Line 1",
     "Premi\xE8re ligne de l'adresse du titulaire (second assureur) absente",
     "E11"},
    {87, "Missing Secondary Subscriber's City",
     "Ville du titulaire (second assureur) absente",
     "E13"},
    {88, "Missing Secondary Subscriber's Province/State Code",
     "Province ou \xC9tat du titulaire (second assureur) absent",
     "E14"},
    {89, "Invalid Secondary Subscriber's Postal/Zip Code",
     "Code postal ou zip du titulaire (second assureur) invalide",
     "E15"},
    {90, "Missing/Invalid response to Question: Is this an Initial Placement Lower",
     "R\xE9ponse absente ou invalide : S'agit-il de la mise en bouche initiale \xE0 la mandibule",
     "F18"},
    {91, "Missing/Invalid Date of Initial Placement Lower",
     "Date de la mise en bouche initiale \xE0 la mandibule absente ou invalide",
     "F19"},
    {92, "Missing/Invalid Maxillary Prosthesis Material",
     "Mat\xE9riau de la proth\xE8se au maxillaire absent ou invalide",
     "F20"},
    {93, "Missing/Invalid Mandibular Prosthesis Material",
     "Mat\xE9riau de la proth\xE8se \xE0 la mandibule absent ou invalide",
     "F21"},
    {94, "Missing/Invalid Extracted Teeth Count",
     "Nombre de dents extraites absent ou invalide",
     "F22"},
    {95, "Missing/Invalid Extracted Tooth Number",
     "Num\xE9ro de la dent extraite absent ou invalide",
     "F23"},
    {96, "Missing/Invalid Extraction Date",
     "Date de l'extraction absente ou invalide",
     "F24"},
    {97, "Invalid Reconciliation Date",
     "D\xE9" "calage du rapprochement invalide",
     "F33"},
    {98, "Missing/Invalid Lab Procedure Code",
     "Code pour frais de laboratoire absent ou invalide",
     "F34"},
    {99, "Invalid Encryption Code",
     "Code pour chiffrement invalide",
     "A10"},
    {100, "Invalid Encryption",
     "Chiffrement invalide",
     ""},
    {101, "Invalid Subscriber's Middle Initial",
     "Initiale du second pr\xE9nom du titulaire invalide",
     "D04"},
    {102, "Invalid Patient\x92s Middle Initial",
     "Initiale du second pr\xE9nom du patient invalide",
     "C08"},
    {103, "Missing/Invalid Primary Dependant Code",
     "Code de la personne \xE0 charge (premi\xE8re assurance) absent ou invalide",
     "C17"},
    {104, "Missing/Invalid Secondary Dependant Code",
     "Code de la personne \xE0 charge (seconde assurance) absent ou invalide",
     "E17"},
    {105, "Missing/Invalid Secondary Card Sequence/Version Number",
     "Num\xE9ro de s\xE9quence/version de la carte (seconde assurance) absent ou invalide",
     "E07"},
    {106, "Missing/Invalid Secondary Language",
     "Langue de titulaire (seconde assurance) absente ou invalide",
     "E16"},
    {107, "Missing/Invalid Secondary Coverage Flag",
     "Indicateur de r\xE9gime (seconde assurance) absente ou invalide",
     "E18"},
    {108, "Secondary Coverage Fields Missing",
     "Champs portant sur la seconde assurance absents",
     ""},
    {109, "Missing/Invalid Secondary Sequence Number",
     "Num\xE9ro de s\xE9quence (seconde assurance) absent ou invalide",
     "E19"},
    {110, "Missing/Invalid Orthodontic Record Flag",
     "Indicateur de Plan de traitement d\x92orthodontie absent ou invalide",
     "F25"},
    {111, "Missing/Invalid First Examination Fee",
     "Tarif du premier examen absent ou invalide",
     "F26"},
    {112, "Missing/Invalid Diagnostic Phase Fee",
     "Tarif de la phase diagnostique absent ou invalide",
     "F27"},
    {113, "Missing/Invalid Initial Payment",
     "Paiement initial absent ou invalide",
     "F28"},
    {114, "Missing/Invalid Payment Mode",
     "Mode de paiement absent ou invalide",
     "F29"},
    {115, "Missing/Invalid Treatment Duration",
     "Dur\xE9" "e du traitement absente ou invalide",
     "F30"},
    {116, "Missing/Invalid Number of Anticipated Payments",
     "Nombre pr\xE9vu de paiements absent ou invalide",
     "F31"},
    {117, "Missing/Invalid Anticipated Payment Amount",
     "Montant pr\xE9vue du paiement absent ou invalide",
     "F32"},
    {118, "Missing/Invalid Lab Procedure Code #2",
     "Code des frais de laboratoire #2 absent ou invalide",
     "F35"},
    {119, "Missing/Invalid Lab Procedure Fee #2",
     "Frais de laboratoire #2 absents ou invalide",
     "F36"},
    {120, "Missing/Invalid Estimated Treatment Starting Date",
     "D\xE9" "but pr\xE9vue de traitement",
     "F37"},
    {121, "Primary EOB Altered from the Original",
     "D\xE9tail des prestations (premi\xE8re assurance) modifi\xE9, diff\xE9rent de l\x92original",
     "EOB"},
    {122, "Data no longer available",
     "Date plus disponible",
     "F33"},
    {123, "Missing/Invalid Reconciliation Page Number",
     "Num\xE9ro de page du rapprochement absent ou invalide",
     "F38"},
    {124, "Transaction Type not supported by the carrier",
     "Transaction non accept\xE9" "e par l\x92" "assureur",
     "A04"},
    {125, "Transaction Version not supported",
     "Version de transaction non accept\xE9" "e",
     "A03"},
    {126, "Missing/Invalid Diagnostic Code",
     "Code diagnostique absent ou invalide",
     "F39"},
    {127, "Missing/Invalid Institution Code",
     "Code institutionnelle absent ou invalide",
     "F40"},
    {128, "Missing/Invalid Current Predetermination Page Number",
     "Num\xE9ro de page du plan de traitement courant absent ou invalide",
     "G46"},
    {129, "Missing/Invalid Last Predetermination Page Number",
     "Num\xE9ro de page du dernier plan de traitement absent ou invalide",
     "G47"},
    {130, "Missing/Invalid Plan Record Count",
     "Nombre du plan du dossier gouvernemental absent ou invalide",
     "C18"},
    {131, "Missing/Invalid Plan Record",
     "Plan du dossier gouvernemental absent ou invalide",
     "C19"},
    {132, "Missing/Invalid Secondary Record Count",
     "Nombre du dossier secondaire absent ou invalide",
     "E20"},
    {133, "Missing/Invalid Embedded Transaction Length",
     "Longueur incluse de transaction absent ou invalide",
     "G39"},
    {134, "Invalid Secondary Address Line #2",
     "Adresse secondaire ligne #2 invalide",
     "E12"},
    {135, "Missing / Invalid Receiving Provider Number",
     "Num\xE9ro manquant/invalide du fournisseur destinataire",
     "B07"},
    {136, "Missing / Invalid Receiving Office Number",
     "Num\xE9ro manquant/invalide du cabinet destinataire",
     "B08"},
    {137, "Missing / Invalid Original Office Sequence Number",
     "Num\xE9ro de s\xE9quence manquant/invalide du cabinet d\x92origine",
     "F41"},
    {138, "Missing / Invalid Original Transaction Reference Number",
     "Num\xE9ro de r\xE9" "f\xE9rence manquant/invalide de la transaction d\x92origine",
     "F42"},
    {139, "Missing / Invalid Attachment Source",
     "Source de la pi\xE8" "ce jointe manquante/invalide",
     "F43"},
    {140, "Missing / Invalid Attachment Count",
     "Compte des pi\xE8" "ces jointes manquant/invalide",
     "F44"},
    {141, "Missing / Invalid Attachment Type",
     "Type de la pi\xE8" "ce jointe manquant/invalide",
     "F45"},
    {142, "Missing / Invalid Attachment Length",
     "Longueur de la pi\xE8" "ce jointe manquante/invalide",
     "F46"},
    {143, "Missing / Invalid Attachment",
     "Pi\xE8" "ce jointe manquante/invalide",
     "F47"},
    {144, "Missing / Invalid Attachment File Date",
     "Date du fichier de la pi\xE8" "ce jointe manquante/invalide",
     "F48"},
    {145, "Submitted Claim\x92s Predetermination number indicates claim must be made manually",
     "Le num\xE9ro de pr\xE9" "d\xE9termination de la demande d\x92indemnisation soumise indique que la demande doit se faire manuellement",
     "F03"},
    {146, "Submitted Claim\x92s Predetermination number has expired",
     "Le num\xE9ro de pr\xE9" "d\xE9termination de la demande d\x92indemnisation soumise a expir\xE9",
     "F03"},
    {147, "Overage dependant is not a student or disabled",
     "Le d\xE9pendant ayant d\xE9pass\xE9 la limite d\x92\xE2ge n\x92" "est ni \xE9tudiant ni handicap\xE9",
     "C03"},
    {148, "Subscriber does not have dental coverage",
     "L\x92" "abonn\xE9 n\x92" "est pas couvert par un r\xE9gime de soins dentaires",
     "C02"},
    {149, "Patient is not eligible",
     "Le patient n\x92" "est pas admissible",
     ""},
    {150, "Lab bill is not allowed",
     "Il n\x92" "est pas permis de soumettre la facture du laboratoire",
     "F13"},
    {151, "Patient\x92s name / birth year does not match our files",
     "Le nom et/ou la date de naissance du patient ne correspondent pas \xE0 nos dossiers",
     "C05"},
    {152, "Lab bill must be submitted on the same line as the associated professional fee",
     "Le montant de la facture du laboratoire doit \xEAtre indiqu\xE9 sur la m\xEAme ligne que les honoraires professionnels connexes",
     "F13"},
    {153, "Our records indicate another payor should be primary",
     "Nos dossiers indiquent qu\x92un autre assureur devrait \xEAtre le payeur principal",
     ""},
    {997, "Last Transaction Unreadable",
     "Derni\xE8re Transaction Illisible",
     ""},
    {998, "Reserved by CDAnet for future use",
     "Pour usage futur par l'ADC",
     ""},
    {999, "Host Processing Error - Resubmit Claim Manually",
     "Erreur du syst\xE8me central - Veuillez recommencer manuellement",
     ""},
    {0, "", "", ""},
};

namespace {

// Codes strictly ascending and non-zero, texts present, then the code 0 terminator.
constexpr bool tableWellFormed() {
  // Walks the counted entries at compile time; the function is constexpr and is only evaluated by
  // the static_assert below.
  for (std::size_t i = 0; i < kCDAnetErrorCount; ++i) {
    const CDAnetErrorDef& e = cdanetErrorTable[i];
    // Each entry needs a positive code, non-empty English and French texts and a non-null
    // identifier list; the list itself may be empty, as it is for codes 31 and 997.
    if (e.code <= 0 || e.english[0] == '\0' || e.french[0] == '\0' || e.fieldIds == nullptr) return false;
    // Each code has to exceed the one before it. That rules out duplicates and gives
    // cdanetFindError the ascending order its binary search relies on.
    if (i > 0 && cdanetErrorTable[i - 1].code >= e.code) return false;
  }
  // The slot just past the counted entries must hold code 0; the linear scan in findEntry stops
  // there.
  return cdanetErrorTable[kCDAnetErrorCount].code == 0;
}
// A table that is out of order, lacks a text or has lost its terminator fails to compile instead
// of misbehaving at run time.
static_assert(tableWellFormed(), "error table: 156 entries in ascending code order, then the terminator");

}  // namespace

namespace {

// True when the comma-separated list names id (already upper case).
bool listsField(const char* fieldIds, const std::string& id) {
  // start marks the beginning of the current comma-separated segment; an empty list yields a
  // single empty segment and the loop returns false.
  const char* start = fieldIds;
  for (;;) {
    const char* end = start;
    while (*end != '\0' && *end != ',') ++end;
    // Segment length without the comma; empty segments, such as one between two commas, never
    // match.
    const std::size_t length = static_cast<std::size_t>(end - start);
    // id must equal the whole segment: "D0" does not match "D05". Example: for "D05,D06" and id
    // "D06", the first segment fails and the second matches.
    if (length > 0 && id.compare(0, std::string::npos, start, length) == 0) return true;
    // The last segment ends at the terminator, so nothing is left to try.
    if (*end == '\0') return false;
    // Skip the comma and continue with the next segment.
    start = end + 1;
  }
}

// Case-insensitive substring test of keyword in text, trying each start position of text in turn.
bool containsNoCase(const char* text, const std::string& keyword) {
  // An empty keyword matches any text; addError's fallback uses this to take the first entry for
  // an identifier.
  if (keyword.empty()) return true;
  for (const char* t = text; *t != '\0'; ++t) {
    std::size_t i = 0;
    // Compares as far as keyword, or text, runs; example: "invalid" matches "Missing/Invalid Plan
    // Record" starting at its ninth character.
    while (i < keyword.size() && t[i] != '\0' &&
           cdanet_text::toLower(t[i]) == cdanet_text::toLower(keyword[i])) {
      ++i;
    }
    if (i == keyword.size()) return true;
    // Text ran out during a partial match, so no later start position can fit the whole keyword
    // either.
    if (t[i] == '\0') return false;  // the rest of text is shorter than keyword
  }
  return false;
}

// Identifiers of the form upper-case letter and two digits, as a small key.
constexpr int kKeyCount = 26 * 100;
// Maps a letter and two digits onto 0 to 2599: "A05" gives 5, "C19" gives 219, "Z99" gives 2599.
// Any other shape, such as "EOB" or an empty list, gives -1.
int idKey(const char* id, std::size_t length) {
  if (length != 3 || id[0] < 'A' || id[0] > 'Z' || id[1] < '0' || id[1] > '9' || id[2] < '0' || id[2] > '9') return -1;
  // Each letter owns a block of 100 keys, one per two-digit number, which is why kKeyCount is 26
  // times 100.
  return (id[0] - 'A') * 100 + (id[1] - '0') * 10 + (id[2] - '0');
}

// For each identifier key, the table positions whose field identifiers name it, in table order.
// Checks name an error by identifier many times per message, so the table is not scanned then.
struct CErrorIndex {
  // One vector per possible key; most stay empty, since only a few keys are named by the table.
  std::vector<unsigned char> entries[kKeyCount];
  // Visits table positions in ascending order, so each vector lists its entries in table order,
  // the same order the linear scan would find them in.
  CErrorIndex() {
    for (std::size_t i = 0; i < kCDAnetErrorCount; ++i) {
      const char* start = cdanetErrorTable[i].fieldIds;
      for (;;) {
        const char* end = start;
        while (*end != '\0' && *end != ',') ++end;
        // A segment that is not a letter and two digits gets -1 and is not indexed; findEntry
        // handles such identifiers by scanning.
        const int key = idKey(start, static_cast<std::size_t>(end - start));
        // An identifier listed twice by one entry still names it once.
        if (key >= 0 && (entries[key].empty() || entries[key].back() != i)) {
          // Positions are stored as unsigned char, which the static_assert below keeps in range.
          entries[key].push_back(static_cast<unsigned char>(i));
        }
        if (*end == '\0') break;
        start = end + 1;
      }
    }
  }
};
// Positions run from 0 to kCDAnetErrorCount minus 1, and all of them must fit in an unsigned char.
static_assert(kCDAnetErrorCount <= 256, "table positions fit the index");

// The index is built on the first call and kept for the program's life; C++ runs the
// initialization of a function-local static only once.
const CErrorIndex& errorIndex() {
  static const CErrorIndex index;
  return index;
}

// Returns the first entry in table order that lists id and whose English text contains keyword, or
// nullptr.
const CDAnetErrorDef* findEntry(const std::string& id, const std::string& keyword) {
  const int key = idKey(id.data(), id.size());
  // Identifiers with a key use the prebuilt index and never fall through to the scan below.
  if (key >= 0) {
    // Example: id "F09" indexes the entries for codes 36, 74 and 75, and keyword "Invalid" stops
    // at code 36, "Missing/Invalid Date of Service".
    for (unsigned char i : errorIndex().entries[key]) {
      const CDAnetErrorDef* e = &cdanetErrorTable[i];
      if (containsNoCase(e->english, keyword)) return e;
    }
    // When no entry for a valid key contains keyword, the result is nullptr with no scan; addError
    // then retries with an empty keyword.
    return nullptr;
  }
  // Identifiers without a key, such as "EOB" for code 121, are matched by walking the table up to
  // the code 0 terminator.
  for (const CDAnetErrorDef* e = cdanetErrorTable; e->code != 0; ++e) {
    if (listsField(e->fieldIds, id) && containsNoCase(e->english, keyword)) return e;
  }
  return nullptr;
}

}  // namespace

// Binary search over the ascending codes; returns the entry with exactly that code, or nullptr.
const CDAnetErrorDef* cdanetFindError(int code) {
  // 0 marks the terminator, never a real entry.
  if (code == 0) return nullptr;
  // The codes ascend (checked above).
  std::size_t low = 0;
  // high stops at the counted entries, so the terminator is never examined.
  std::size_t high = kCDAnetErrorCount;
  // A lower-bound search: low ends at the first position whose code is not below code.
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (cdanetErrorTable[mid].code < code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // Example: code 997 ends at position 153 and matches; code 154 also ends at 153, finds 997 there
  // and returns nullptr. Codes above 999 end at the count and return nullptr.
  return low < kCDAnetErrorCount && cdanetErrorTable[low].code == code ? &cdanetErrorTable[low] : nullptr;
}

// Records the first entry that names id and whose English text contains keyword, falling back to
// the first entry for id; an id that no entry names records nothing.
void CCDAnetErrorList::addError(const std::string& id, const std::string& keyword, bool priority, int line) {
  // A full list drops an ordinary error before any lookup, while a priority error still goes on
  // and displaces the last record in record().
  if (records_.size() >= kMaxErrors && !priority) return;
  // Upper-casing lets a lower-case id such as "c19" reach the index, whose keys come from
  // upper-case identifiers.
  const std::string upperId = cdanet_text::toUpper(id);
  const CDAnetErrorDef* entry = findEntry(upperId, keyword);
  // Example: "A10" with keyword "Missing" finds no entry with that word, so the retry takes code
  // 99, "Invalid Encryption Code".
  if (entry == nullptr && !keyword.empty()) entry = findEntry(upperId, std::string());
  if (entry != nullptr) record(*entry, priority, line);
}

// Records the table entry for code; an unknown code or 0 records nothing.
void CCDAnetErrorList::addErrorCode(int code, bool priority, int line) {
  // Unlike addError, a full list drops the code whatever priority says.
  if (records_.size() >= kMaxErrors) return;
  const CDAnetErrorDef* entry = cdanetFindError(code);
  if (entry != nullptr) record(*entry, priority, line);
}

// Appends an error, or puts it first when priority is set; an entry already recorded for the same
// code and line is kept once.
void CCDAnetErrorList::record(const CDAnetErrorDef& entry, bool priority, int line) {
  for (const CDAnetErrInstanceDef& r : records_) {
    if (r.code == entry.code && r.line == line) return;
  }
  CDAnetErrInstanceDef r;
  r.code = entry.code;
  r.line = line;
  r.english = entry.english;
  r.french = entry.french;
  r.fieldIds = entry.fieldIds;
  // A priority error makes room by dropping records from the end until fewer than kMaxErrors
  // remain, then takes position 0, so it comes before any error recorded earlier.
  if (priority) {
    while (records_.size() >= kMaxErrors) records_.pop_back();
    records_.insert(records_.begin(), r);
  } else {
    // Ordinary errors arrive here only when the list had room when addError checked it, so
    // appending keeps the list within kMaxErrors.
    records_.push_back(r);
  }
}

// Returns the code at index and fills whichever outputs are non-null; each pointer may be null
// independently.
int CCDAnetErrorList::errorAt(int index, int* line, std::string* text, std::string* fieldIds,
                              char language) const {
  // An out-of-range index returns 0, which no entry uses, and leaves every output untouched.
  if (index < 0 || static_cast<std::size_t>(index) >= records_.size()) return 0;
  const CDAnetErrInstanceDef& r = records_[static_cast<std::size_t>(index)];
  if (line != nullptr) *line = r.line;
  if (text != nullptr) {
    // 'E' gives the English text and 'F' the French one; any other language letter clears text.
    if (language == 'E') {
      *text = r.english;
    } else if (language == 'F') {
      *text = r.french;
    } else {
      text->clear();
    }
  }
  if (fieldIds != nullptr) *fieldIds = r.fieldIds;
  // The line is the one given when the error was recorded; 0 marks an error on the message as a
  // whole.
  return r.code;
}

// True when code was recorded on any line.
bool CCDAnetErrorList::hasCode(int code) const {
  for (const CDAnetErrInstanceDef& r : records_) {
    if (r.code == code) return true;
  }
  return false;
}
