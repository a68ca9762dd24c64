// Species profiles: everything the screens do differently per species lives here, keyed by `species`.
// Labels are Traditional Chinese in every language; the dictionaries do not translate them.

export const SPECIES_IDS = [
  "cat",
  "dog",
  "rabbit",
  "hamster",
  "bird",
  "turtle",
  "reptile",
  "fish",
  "small_mammal",
  "insect",
  "other",
] as const;
export type SpeciesId = (typeof SPECIES_IDS)[number];

export interface MetricPreset {
  code: string;
  name: string;
  unit: string;
  low?: number;
  high?: number;
}

export type SymptomKind = "symptom" | "stool" | "urine" | "temperature" | "custom";

export interface SymptomPreset {
  label: string;
  kind: SymptomKind;
  severity: 1 | 2 | 3;
  unit?: string;
}

export type SpotlightSource = "weight_count" | "symptom" | "metric";

export interface DashboardConfig {
  primaryActionLabel: string;
  secondaryActionLabel: string;
  secondaryActionTab: "calculators" | "daily";
  spotlightTitle: string;
  spotlightSource: SpotlightSource;
  spotlightEmptyHint: string;
  careIntervalLabel: string;
}

export interface SpeciesEntry {
  id: SpeciesId;
  label: string;
  defaultWeightUnit: "kg" | "g";
  idFieldLabel: string;
  idFieldPlaceholder?: string;
  breedPlaceholder: string;
  showNeutered?: boolean;
  showBcs?: boolean;
  usesWeight?: boolean;
  usesCatDogCalorieRing: boolean;
  metricTabTitle: string;
  metricPresets: readonly MetricPreset[];
  symptomPresets: readonly SymptomPreset[];
  intakeHint: string;
  dashboard?: DashboardConfig;
}

export interface SpeciesProfile extends SpeciesEntry {
  idFieldPlaceholder: string;
  showNeutered: boolean;
  showBcs: boolean;
  usesWeight: boolean;
  dashboard: DashboardConfig;
}

/** The lab metrics that cats and dogs share. */
export const LAB_REFERENCE: readonly MetricPreset[] = [
  { code: "BUN", name: "尿素氮 (腎功能)", unit: "mg/dL", low: 16, high: 36 },
  { code: "CREA", name: "肌酸酐 (腎功能)", unit: "mg/dL", low: 0.8, high: 2.4 },
  { code: "SDMA", name: "早期腎指數", unit: "µg/dL", low: 0, high: 14 },
  { code: "ALT", name: "肝指數", unit: "U/L", low: 12, high: 130 },
  { code: "GLU", name: "血糖", unit: "mg/dL", low: 74, high: 159 },
  { code: "HCT", name: "血容比", unit: "%", low: 30, high: 45 },
];

/** The quick symptom chips that cats, dogs and other pets share. */
export const COMMON_SYMPTOMS: readonly SymptomPreset[] = [
  { label: "嘔吐", kind: "symptom", severity: 2 },
  { label: "軟便", kind: "stool", severity: 2 },
  { label: "拉肚子", kind: "stool", severity: 3 },
  { label: "正常成型便", kind: "stool", severity: 1 },
  { label: "血尿 / 頻尿", kind: "urine", severity: 3 },
  { label: "體溫量測", kind: "temperature", severity: 1, unit: "°C" },
  { label: "食慾不振", kind: "symptom", severity: 2 },
];

export const SPECIES_TABLE: Readonly<Record<SpeciesId, SpeciesEntry>> = {
  cat: {
    id: "cat",
    label: "貓咪",
    defaultWeightUnit: "kg",
    idFieldLabel: "晶片號碼",
    breedPlaceholder: "例如：橘白米克斯、布偶貓",
    usesCatDogCalorieRing: true,
    metricTabTitle: "血檢趨勢",
    metricPresets: LAB_REFERENCE,
    symptomPresets: COMMON_SYMPTOMS,
    intakeHint: "例如：雞肉主食罐半罐、無穀乾糧",
  },
  dog: {
    id: "dog",
    label: "狗狗",
    defaultWeightUnit: "kg",
    idFieldLabel: "晶片號碼",
    breedPlaceholder: "例如：柴犬、貴賓犬、米克斯",
    usesCatDogCalorieRing: true,
    metricTabTitle: "血檢趨勢",
    metricPresets: LAB_REFERENCE,
    symptomPresets: COMMON_SYMPTOMS,
    intakeHint: "例如：鮮食雞肉餐、成犬乾糧",
  },
  rabbit: {
    id: "rabbit",
    label: "兔子",
    defaultWeightUnit: "kg",
    idFieldLabel: "晶片 / 識別編號",
    breedPlaceholder: "例如：荷蘭侏儒兔、道奇兔、垂耳兔",
    usesCatDogCalorieRing: false,
    metricTabTitle: "健康與環境數值",
    metricPresets: [
      { code: "TEMP", name: "環境溫度", unit: "°C", low: 18, high: 26 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 40, high: 65 },
      { code: "BTEMP", name: "體溫", unit: "°C", low: 38.5, high: 40 },
      { code: "BUN", name: "尿素氮", unit: "mg/dL", low: 13, high: 29 },
      { code: "CREA", name: "肌酸酐", unit: "mg/dL", low: 0.5, high: 2.5 },
    ],
    symptomPresets: [
      { label: "正常圓潤便", kind: "stool", severity: 1 },
      { label: "便便變小 / 變少", kind: "stool", severity: 2 },
      { label: "卡毛串珠便", kind: "stool", severity: 2 },
      { label: "軟便 / 盲腸便異常", kind: "stool", severity: 2 },
      { label: "停便警訊 (GI Stasis)", kind: "symptom", severity: 3 },
      { label: "不吃草 / 食慾降", kind: "symptom", severity: 3 },
      { label: "磨牙 / 牙齒異常", kind: "symptom", severity: 2 },
    ],
    intakeHint: "例如：提摩西一番割牧草、兔用飼料 20g、新鮮葉菜",
  },
  hamster: {
    id: "hamster",
    label: "倉鼠",
    defaultWeightUnit: "g",
    idFieldLabel: "個體編號",
    breedPlaceholder: "例如：黃金鼠、三線鼠、銀狐、老公公鼠",
    usesCatDogCalorieRing: false,
    metricTabTitle: "環境與健康數值",
    metricPresets: [
      { code: "TEMP", name: "環境溫度", unit: "°C", low: 20, high: 26 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 40, high: 60 },
      { code: "WHEEL", name: "夜間滾輪圈數", unit: "圈" },
    ],
    symptomPresets: [
      { label: "頰囊腫脹 / 異常", kind: "symptom", severity: 3 },
      { label: "軟便 / 濕尾警訊", kind: "stool", severity: 3 },
      { label: "正常成型便", kind: "stool", severity: 1 },
      { label: "掉毛 / 皮膚抓癢", kind: "symptom", severity: 2 },
      { label: "滾輪活動下降", kind: "custom", severity: 2 },
      { label: "環境溫度量測", kind: "temperature", severity: 1, unit: "°C" },
    ],
    intakeHint: "例如：綜合穀物鼠糧 8g、麵包蟲 1 隻、小黃瓜",
  },
  bird: {
    id: "bird",
    label: "鳥類 / 鸚鵡",
    defaultWeightUnit: "g",
    idFieldLabel: "腳環編號",
    idFieldPlaceholder: "例如：TW-2024-8821（選填）",
    breedPlaceholder: "例如：玄鳳鸚鵡、虎皮、和尚、文鳥、灰鸚",
    usesCatDogCalorieRing: false,
    metricTabTitle: "健康與環境數值",
    metricPresets: [
      { code: "TEMP", name: "環境溫度", unit: "°C", low: 22, high: 28 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 45, high: 65 },
      { code: "UA", name: "尿酸 (UA)", unit: "mg/dL", low: 2, high: 10 },
      { code: "AST", name: "肝指數 (AST)", unit: "U/L", low: 100, high: 350 },
    ],
    symptomPresets: [
      { label: "開始換羽", kind: "custom", severity: 1 },
      { label: "換羽結束", kind: "custom", severity: 1 },
      { label: "產卵 / 抱蛋", kind: "custom", severity: 2 },
      { label: "發情 / 拔毛行為", kind: "symptom", severity: 2 },
      { label: "糞便 / 尿酸異常", kind: "stool", severity: 2 },
      { label: "炸毛 / 嗜睡警訊", kind: "symptom", severity: 3 },
      { label: "環境溫度", kind: "temperature", severity: 1, unit: "°C" },
    ],
    intakeHint: "例如：滋養丸 10g、帶殼綜合穀物、新鮮蔬果",
  },
  turtle: {
    id: "turtle",
    label: "烏龜（陸龜 / 澤龜）",
    defaultWeightUnit: "g",
    idFieldLabel: "CITES 編號",
    idFieldPlaceholder: "例如：CITES-TW-55821（選填）",
    breedPlaceholder: "例如：蘇卡達陸龜、赫曼、星龜、斑龜、麝香龜",
    usesCatDogCalorieRing: false,
    metricTabTitle: "背腹甲與環境數值",
    metricPresets: [
      { code: "PL", name: "腹甲長", unit: "cm" },
      { code: "CL", name: "背甲長", unit: "cm" },
      { code: "HOT", name: "熱區溫度", unit: "°C", low: 28, high: 34 },
      { code: "SOAK", name: "泡水水溫", unit: "°C", low: 30, high: 35 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 50, high: 80 },
    ],
    symptomPresets: [
      { label: "溫水泡水完成", kind: "custom", severity: 1 },
      { label: "順利排酸 (白色尿酸鹽)", kind: "urine", severity: 1 },
      { label: "未排酸警訊", kind: "urine", severity: 2 },
      { label: "腐皮 / 腐甲觀察", kind: "symptom", severity: 3 },
      { label: "軟甲 / 隆背觀察", kind: "symptom", severity: 2 },
      { label: "流鼻水 / 張口呼吸", kind: "symptom", severity: 3 },
      { label: "補鈣粉 / D3", kind: "custom", severity: 1 },
      { label: "拒食", kind: "symptom", severity: 2 },
    ],
    intakeHint: "例如：桑葉＋車前草、陸龜高纖飼料、澤龜益生菌飼料",
  },
  reptile: {
    id: "reptile",
    label: "爬蟲（守宮 / 蛇 / 蜥蜴）",
    defaultWeightUnit: "g",
    idFieldLabel: "個體編號 / 品系",
    breedPlaceholder: "例如：豹紋守宮、睫角守宮、球蟒、玉米蛇、鬃獅蜥",
    usesCatDogCalorieRing: false,
    metricTabTitle: "環境與體長數值",
    metricPresets: [
      { code: "HOT", name: "熱區溫度", unit: "°C", low: 28, high: 33 },
      { code: "COLD", name: "冷區溫度", unit: "°C", low: 22, high: 26 },
      { code: "HUM", name: "飼育箱濕度", unit: "%", low: 40, high: 70 },
      { code: "LEN", name: "體長", unit: "cm" },
    ],
    symptomPresets: [
      { label: "完整蛻皮", kind: "custom", severity: 1 },
      { label: "卡皮（需輔助保濕）", kind: "symptom", severity: 2 },
      { label: "霧眼 / 預備蛻皮", kind: "custom", severity: 1 },
      { label: "拒食", kind: "symptom", severity: 2 },
      { label: "排便與排酸正常", kind: "stool", severity: 1 },
      { label: "補鈣粉 / D3", kind: "custom", severity: 1 },
      { label: "熱區溫度", kind: "temperature", severity: 1, unit: "°C" },
    ],
    intakeHint: "例如：杜比亞 3 隻（沾鈣粉）、乳鼠 1 隻、果泥 2g",
  },
  fish: {
    id: "fish",
    label: "魚類 / 水族（魚缸）",
    defaultWeightUnit: "g",
    idFieldLabel: "缸體規格",
    idFieldPlaceholder: "例如：60×30×36cm / 65L（選填）",
    breedPlaceholder: "例如：2 尺水草缸、孔雀魚、鬥魚、海水軟體缸",
    usesCatDogCalorieRing: false,
    metricTabTitle: "水質參數趨勢",
    metricPresets: [
      { code: "PH", name: "酸鹼值 (pH)", unit: "pH", low: 6.5, high: 7.6 },
      { code: "NO2", name: "亞硝酸鹽 (NO2)", unit: "mg/L", low: 0, high: 0.1 },
      { code: "NO3", name: "硝酸鹽 (NO3)", unit: "mg/L", low: 0, high: 25 },
      { code: "NH3", name: "氨氮 (NH3)", unit: "mg/L", low: 0, high: 0.05 },
      { code: "WTEMP", name: "水溫", unit: "°C", low: 24, high: 28 },
      { code: "TDS", name: "總溶解固體 (TDS)", unit: "ppm", low: 100, high: 300 },
      { code: "KH", name: "碳酸鹽硬度 (KH)", unit: "dKH", low: 3, high: 8 },
    ],
    symptomPresets: [
      { label: "換水 1/3 完成", kind: "custom", severity: 1 },
      { label: "清洗過濾棉 / 換濾材", kind: "custom", severity: 1 },
      { label: "添加硝化菌", kind: "custom", severity: 1 },
      { label: "水質混濁 / 爆藻", kind: "symptom", severity: 2 },
      { label: "魚隻白點 / 異常", kind: "symptom", severity: 3 },
      { label: "水溫量測", kind: "temperature", severity: 1, unit: "°C" },
    ],
    intakeHint: "例如：薄片飼料少量、豐年蝦、水草液肥 5ml",
  },
  small_mammal: {
    id: "small_mammal",
    label: "小哺（蜜袋鼯 / 松鼠 / 刺蝟）",
    defaultWeightUnit: "g",
    idFieldLabel: "個體編號",
    idFieldPlaceholder: "例如：晶片或個體編號（選填）",
    breedPlaceholder: "例如：蜜袋鼯、赤腹松鼠、非洲侏儒刺蝟、天竺鼠",
    usesCatDogCalorieRing: false,
    metricTabTitle: "環境與健康數值",
    metricPresets: [
      { code: "TEMP", name: "環境溫度", unit: "°C", low: 24, high: 28 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 45, high: 65 },
      { code: "BTEMP", name: "體溫", unit: "°C", low: 35.5, high: 37.5 },
    ],
    symptomPresets: [
      { label: "低溫 / 假冬眠警訊", kind: "symptom", severity: 3 },
      { label: "軟便 / 腹瀉", kind: "stool", severity: 2 },
      { label: "正常成型便", kind: "stool", severity: 1 },
      { label: "掉刺 / 咬毛自殘觀察", kind: "symptom", severity: 3 },
      { label: "磨牙 / 啃咬狀況", kind: "custom", severity: 1 },
      { label: "環境溫度量測", kind: "temperature", severity: 1, unit: "°C" },
    ],
    intakeHint: "例如：HPW 食譜 15g＋蔬果、無穀高蛋白飼料、水煮雞胸",
  },
  insect: {
    id: "insect",
    label: "昆蟲（甲蟲 / 螳螂）",
    defaultWeightUnit: "g",
    idFieldLabel: "血統 / 親代編號",
    breedPlaceholder: "例如：長戟大兜蟲、台灣扁鍬形蟲、蘭花螳螂",
    usesCatDogCalorieRing: false,
    metricTabTitle: "體長與溫控數值",
    metricPresets: [
      { code: "LEN", name: "成蟲體長", unit: "mm" },
      { code: "TEMP", name: "溫控溫度", unit: "°C", low: 20, high: 25 },
      { code: "HUM", name: "介質濕度", unit: "%", low: 50, high: 75 },
    ],
    symptomPresets: [
      { label: "轉齡 L1 → L2", kind: "custom", severity: 1 },
      { label: "轉齡 L2 → L3", kind: "custom", severity: 1 },
      { label: "做蛹室 / 前蛹", kind: "custom", severity: 1 },
      { label: "化蛹完成", kind: "custom", severity: 1 },
      { label: "羽化完成", kind: "custom", severity: 1 },
      { label: "菌瓶劣化 / 換木屑", kind: "custom", severity: 2 },
      { label: "長蟎 / 發霉警訊", kind: "symptom", severity: 3 },
    ],
    intakeHint: "例如：高蛋白果凍 1 顆、更換發酵木屑、更換 800cc 菌瓶",
  },
  other: {
    id: "other",
    label: "其他寵物",
    defaultWeightUnit: "g",
    idFieldLabel: "識別編號 / 晶片號",
    breedPlaceholder: "請輸入品種或物種名稱",
    usesCatDogCalorieRing: false,
    metricTabTitle: "指標趨勢",
    metricPresets: [
      { code: "TEMP", name: "環境溫度", unit: "°C", low: 20, high: 28 },
      { code: "HUM", name: "環境濕度", unit: "%", low: 40, high: 70 },
    ],
    symptomPresets: COMMON_SYMPTOMS,
    intakeHint: "請輸入品項名稱與份量",
  },
};

const DASHBOARD_DEFAULTS: Readonly<Record<SpeciesId, DashboardConfig>> = {
  cat: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "營養與飲水計算器",
    secondaryActionTab: "calculators",
    spotlightTitle: "體重紀錄筆數",
    spotlightSource: "weight_count",
    spotlightEmptyHint: "定期量測有助於提早發現異常",
    careIntervalLabel: "距上次餵食",
  },
  dog: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "營養與飲水計算器",
    secondaryActionTab: "calculators",
    spotlightTitle: "體重紀錄筆數",
    spotlightSource: "weight_count",
    spotlightEmptyHint: "定期量測有助於提早發現異常",
    careIntervalLabel: "距上次餵食",
  },
  rabbit: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "記錄飲食 / 便便",
    secondaryActionTab: "daily",
    spotlightTitle: "最新便便 / 環境狀態",
    spotlightSource: "symptom",
    spotlightEmptyHint: "前往「每日飲食」快速記錄便便與牧草狀況",
    careIntervalLabel: "距上次餵食 / 給草",
  },
  hamster: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "記錄飲食 / 狀態",
    secondaryActionTab: "daily",
    spotlightTitle: "最新環境溫濕 / 活動",
    spotlightSource: "metric",
    spotlightEmptyHint: "前往「成長與醫療」記錄環境溫濕度或滾輪圈數",
    careIntervalLabel: "距上次餵食 / 照護",
  },
  bird: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "記錄換羽 / 飲食",
    secondaryActionTab: "daily",
    spotlightTitle: "最新換羽 / 生理狀態",
    spotlightSource: "symptom",
    spotlightEmptyHint: "前往「每日飲食」一鍵記錄換羽、產卵或便便狀態",
    careIntervalLabel: "距上次餵食 / 照護",
  },
  turtle: {
    primaryActionLabel: "記錄體重 / 甲長",
    secondaryActionLabel: "記錄泡水 / 排酸",
    secondaryActionTab: "daily",
    spotlightTitle: "最新背腹甲長 / 溫濕",
    spotlightSource: "metric",
    spotlightEmptyHint: "前往「成長與醫療」記錄腹甲長、背甲長或熱區溫度",
    careIntervalLabel: "距上次餵食 / 泡水",
  },
  reptile: {
    primaryActionLabel: "記錄體重 / 溫濕",
    secondaryActionLabel: "記錄餵食 / 蛻皮",
    secondaryActionTab: "daily",
    spotlightTitle: "最新蛻皮 / 照護狀態",
    spotlightSource: "symptom",
    spotlightEmptyHint: "前往「每日飲食」一鍵記錄蛻皮、排酸或補鈣",
    careIntervalLabel: "距上次餵食間隔",
  },
  fish: {
    primaryActionLabel: "記錄水質參數",
    secondaryActionLabel: "記錄換水 / 餵食",
    secondaryActionTab: "daily",
    spotlightTitle: "最新水質檢測",
    spotlightSource: "metric",
    spotlightEmptyHint: "前往「成長與醫療」記錄 pH / NO₂ / NO₃ / TDS",
    careIntervalLabel: "距上次餵食 / 換水",
  },
  small_mammal: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "記錄飲食 / 狀態",
    secondaryActionTab: "daily",
    spotlightTitle: "最新環境溫濕 / 狀態",
    spotlightSource: "metric",
    spotlightEmptyHint: "前往「成長與醫療」記錄環境溫濕度或生理狀態",
    careIntervalLabel: "距上次餵食 / 照護",
  },
  insect: {
    primaryActionLabel: "記錄體重 / 體長",
    secondaryActionLabel: "記錄轉齡 / 換土",
    secondaryActionTab: "daily",
    spotlightTitle: "最新齡期 / 體長狀態",
    spotlightSource: "symptom",
    spotlightEmptyHint: "前往「每日飲食」記錄轉齡、化蛹、羽化或成蟲體長",
    careIntervalLabel: "距上次餵食 / 換土",
  },
  other: {
    primaryActionLabel: "記錄體重 / 醫療",
    secondaryActionLabel: "記錄飲食 / 狀態",
    secondaryActionTab: "daily",
    spotlightTitle: "最新環境 / 健康數值",
    spotlightSource: "metric",
    spotlightEmptyHint: "前往「成長與醫療」記錄環境或健康指標",
    careIntervalLabel: "距上次餵食 / 照護",
  },
};

function isSpeciesId(value: unknown): value is SpeciesId {
  return typeof value === "string" && (SPECIES_IDS as readonly string[]).includes(value);
}

/** The complete profile of a species; a missing or unknown value gets the `other` profile. */
export function speciesProfile(species: string | null | undefined): SpeciesProfile {
  const entry = SPECIES_TABLE[isSpeciesId(species) ? species : "other"];
  const id = entry.id;
  const catOrDog = id === "cat" || id === "dog";
  return {
    ...entry,
    showNeutered: entry.showNeutered ?? (catOrDog || id === "rabbit"),
    showBcs: entry.showBcs ?? catOrDog,
    usesWeight: entry.usesWeight ?? id !== "fish",
    idFieldPlaceholder: entry.idFieldPlaceholder ?? (catOrDog ? "15 碼晶片號（選填）" : `輸入${entry.idFieldLabel}（選填）`),
    dashboard: entry.dashboard ?? DASHBOARD_DEFAULTS[id],
  };
}

/** Every profile in table order: the order of every species selection list. */
export function speciesProfiles(): SpeciesProfile[] {
  return SPECIES_IDS.map((id) => speciesProfile(id));
}
