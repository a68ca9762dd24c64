/**
 * Every query key of the app, one factory per module. The query options functions and every invalidation
 * take their keys from here, so a renamed key moves its invalidations with it. A key's first part is the
 * prefix that reaches all of its variants (`…all()`); writes that change every variant refresh by it.
 * Lives in lib so that a write in one module can refresh another module's lists without importing it.
 */

export const petKeys = {
  all: () => ["pets"] as const,
};

export const settingsKeys = {
  all: () => ["settings"] as const,
};

export const systemKeys = {
  info: () => ["system-info"] as const,
  updateCheck: () => ["system-update-check"] as const,
};

/** Whether a query reads the journal, rather than the running program (its version, its update check). */
export const isJournalKey = (key: readonly unknown[]) =>
  key[0] !== systemKeys.info()[0] && key[0] !== systemKeys.updateCheck()[0];

export const weightKeys = {
  all: () => ["weights"] as const,
  forPet: (petId: string) => [...weightKeys.all(), petId] as const,
};

export const growthKeys = {
  chartAll: () => ["growth-chart"] as const,
  chart: (petId: string) => [...growthKeys.chartAll(), petId] as const,
  alerts: (petId: string) => ["weight-alerts", petId] as const,
  vetCard: (petId: string) => ["vet-card", petId] as const,
  vetClinics: () => ["vet-clinics"] as const,
  documentsAll: () => ["pet-documents"] as const,
  documents: (petId: string) => [...growthKeys.documentsAll(), petId] as const,
};

export const healthRecordKeys = {
  all: () => ["health-records"] as const,
  forPet: (petId: string) => [...healthRecordKeys.all(), petId] as const,
};

export const dailyKeys = {
  /** Every intake list of the pet, whatever day it shows. */
  intakesOfPet: (petId: string) => ["daily-intakes", petId] as const,
  intakes: (petId: string, day: string) => [...dailyKeys.intakesOfPet(petId), day] as const,
  /** Every summary of the pet, whatever day it shows. */
  summariesOfPet: (petId: string) => ["daily-summary", petId] as const,
  summary: (petId: string, day: string) => [...dailyKeys.summariesOfPet(petId), day] as const,
  symptoms: (petId: string) => ["vital-symptoms", petId] as const,
  labResults: (petId: string) => ["lab-results", petId] as const,
};

export const careKeys = {
  schedulesAll: () => ["schedules"] as const,
  schedules: () => [...careKeys.schedulesAll(), "all"] as const,
  logs: () => ["care-logs"] as const,
  inventory: () => ["inventory"] as const,
};

export const financeKeys = {
  expensesAll: () => ["expenses"] as const,
  expenses: (petId: string, month: string, year: string) => [...financeKeys.expensesAll(), petId, month, year] as const,
  statsAll: () => ["expense-stats"] as const,
  stats: (petId: string, month: string, year: string) => [...financeKeys.statsAll(), petId, month, year] as const,
  recurring: () => ["recurring-expenses"] as const,
  pricesAll: () => ["price-comparisons"] as const,
  prices: (sort: string) => [...financeKeys.pricesAll(), sort] as const,
  exchangeRates: () => ["exchange-rates"] as const,
};

export const dietKeys = {
  foodMatrix: () => ["food-matrix"] as const,
  wikiNotes: () => ["wiki-notes"] as const,
};

export const diaryKeys = {
  all: () => ["photo-diary"] as const,
  entries: (petId: string, search: string) => [...diaryKeys.all(), petId, search] as const,
};

export const calendarKeys = {
  all: () => ["calendar"] as const,
  month: (month: string, petId: string) => [...calendarKeys.all(), month, petId] as const,
};

export const backupKeys = {
  reminderStatus: () => ["backup-reminder-status"] as const,
};

export const lanSyncKeys = {
  status: () => ["lan-sync-status"] as const,
};
