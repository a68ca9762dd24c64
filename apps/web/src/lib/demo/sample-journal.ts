// Builds the invented sample journal from today's date. Every name, clinic, shop and number here is made up.
import { dayOffset, localDate, sampleStamp } from "./clock";
import { documentPreview, petPortrait, samplePhoto } from "./pictures";
import { makeRecord, type Rec } from "./records";
import type { SandboxLists, SandboxState } from "./state";

interface PetSeed {
  id: string;
  name: string;
  species: string;
  breed: string;
  gender: string;
  bornDaysAgo: number;
  idField: string | null;
  neutered: number;
}

const PET_SEEDS: PetSeed[] = [
  {
    id: "pet_cat",
    name: "麻糬",
    species: "cat",
    breed: "米克斯",
    gender: "female",
    bornDaysAgo: 1460,
    idField: "900000000000001",
    neutered: 1,
  },
  {
    id: "pet_dog",
    name: "豆豆",
    species: "dog",
    breed: "柴犬",
    gender: "male",
    bornDaysAgo: 1200,
    idField: "900000000000002",
    neutered: 1,
  },
  {
    id: "pet_rabbit",
    name: "棉花",
    species: "rabbit",
    breed: "荷蘭垂耳兔",
    gender: "female",
    bornDaysAgo: 720,
    idField: null,
    neutered: 0,
  },
  {
    id: "pet_hamster",
    name: "布丁",
    species: "hamster",
    breed: "黃金鼠",
    gender: "male",
    bornDaysAgo: 260,
    idField: null,
    neutered: 0,
  },
  {
    id: "pet_bird",
    name: "小藍",
    species: "bird",
    breed: "虎皮鸚鵡",
    gender: "male",
    bornDaysAgo: 540,
    idField: "RING-0427",
    neutered: 0,
  },
  {
    id: "pet_turtle",
    name: "石頭",
    species: "turtle",
    breed: "蘇卡達象龜",
    gender: "unknown",
    bornDaysAgo: 1100,
    idField: null,
    neutered: 0,
  },
  {
    id: "pet_reptile",
    name: "阿綠",
    species: "reptile",
    breed: "豹紋守宮",
    gender: "female",
    bornDaysAgo: 640,
    idField: null,
    neutered: 0,
  },
  {
    id: "pet_fish",
    name: "泡泡",
    species: "fish",
    breed: "鬥魚",
    gender: "male",
    bornDaysAgo: 195,
    idField: "60 L",
    neutered: 0,
  },
  {
    id: "pet_small_mammal",
    name: "奶茶",
    species: "small_mammal",
    breed: "天竺鼠",
    gender: "female",
    bornDaysAgo: 400,
    idField: null,
    neutered: 0,
  },
  {
    id: "pet_insect",
    name: "大角",
    species: "insect",
    breed: "長戟大兜蟲",
    gender: "male",
    bornDaysAgo: 300,
    idField: "72 mm",
    neutered: 0,
  },
];

function stamps(offset: number, time = "09:00:00"): Rec {
  const at = sampleStamp(offset, time);
  return { created_at: at, updated_at: at };
}

/** The cat's homecoming: tomorrow's month and day, three years ago. */
function homecomingDate(today: Date): string {
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1, 12);
  tomorrow.setFullYear(tomorrow.getFullYear() - 3);
  return localDate(tomorrow);
}

function buildPets(today: Date): Rec[] {
  return PET_SEEDS.map((seed, i) =>
    makeRecord("pet", {
      id: seed.id,
      name: seed.name,
      species: seed.species,
      breed: seed.breed,
      gender: seed.gender,
      birth_date: dayOffset(-seed.bornDaysAgo, today),
      adoption_date: seed.species === "cat" ? homecomingDate(today) : dayOffset(-seed.bornDaysAgo + 60, today),
      neutered: seed.neutered,
      neutered_date: seed.neutered ? dayOffset(-seed.bornDaysAgo + 200, today) : null,
      microchip_id: seed.idField,
      avatar_url: petPortrait(seed.species),
      weight_unit: ["cat", "dog", "rabbit"].includes(seed.species) ? "kg" : "g",
      status: "active",
      notes: null,
      ...stamps(-seed.bornDaysAgo + 60 + i * 0, `10:0${i}:00`),
    }),
  );
}

// kg values, oldest first; the newest one is 1 to 3 days old.
const WEIGHT_SERIES: Record<string, { kg: number[]; firstAgo: number; lastAgo: number }> = {
  pet_cat: { kg: [4.62, 4.6, 4.58, 4.55, 4.52, 4.5, 4.48, 4.45, 4.43, 4.41, 4.4], firstAgo: 175, lastAgo: 1 },
  pet_dog: { kg: [10.2, 10.3, 10.35, 10.4, 10.5, 10.45, 10.6, 10.7, 10.75], firstAgo: 160, lastAgo: 2 },
  pet_rabbit: { kg: [1.8, 1.85, 1.9, 1.92, 1.95], firstAgo: 120, lastAgo: 3 },
  pet_hamster: { kg: [0.11, 0.118, 0.122, 0.125, 0.128], firstAgo: 90, lastAgo: 2 },
  pet_bird: { kg: [0.034, 0.035, 0.0355, 0.036, 0.0358], firstAgo: 100, lastAgo: 3 },
  pet_turtle: { kg: [3.1, 3.2, 3.35, 3.4, 3.5], firstAgo: 150, lastAgo: 3 },
  pet_reptile: { kg: [0.052, 0.054, 0.055, 0.057, 0.058], firstAgo: 110, lastAgo: 2 },
  pet_small_mammal: { kg: [0.82, 0.85, 0.87, 0.9], firstAgo: 60, lastAgo: 1 },
  pet_insect: { kg: [0.021, 0.024, 0.026], firstAgo: 75, lastAgo: 2 },
};

function buildWeights(today: Date): Rec[] {
  const out: Rec[] = [];
  for (const [petId, series] of Object.entries(WEIGHT_SERIES)) {
    const n = series.kg.length;
    series.kg.forEach((kg, i) => {
      const ago = Math.round(series.firstAgo - ((series.firstAgo - series.lastAgo) * i) / Math.max(1, n - 1));
      const catOrDog = petId === "pet_cat" || petId === "pet_dog";
      const clinic = catOrDog && i % 4 === 0;
      out.push(
        makeRecord("weight", {
          id: `wt_${petId.slice(4)}_${i + 1}`,
          pet_id: petId,
          weight_kg: kg,
          recorded_at: dayOffset(-ago, today),
          source_type: clinic ? "clinic" : "home",
          source_name: clinic ? "森林動物醫院" : null,
          bcs_score: catOrDog ? (i % 3 === 0 ? 6 : 5) : null,
          notes: null,
          ...stamps(-ago, "20:15:00"),
        }),
      );
    });
  }
  return out;
}

function buildAlerts(): Rec[] {
  const at = stamps(-200);
  return [
    makeRecord("alert", {
      id: "alert_cat_trend",
      pet_id: "pet_cat",
      alert_mode: "trend_drop_pct",
      threshold_value: 5,
      window_days: 30,
      message: "麻糬一個月內體重下降超過 5%，請留意食慾與精神",
      enabled: 1,
      triggered: 0,
      ...at,
    }),
    makeRecord("alert", {
      id: "alert_cat_upper",
      pet_id: "pet_cat",
      alert_mode: "fixed_gte",
      threshold_value: 5.5,
      window_days: 90,
      message: "麻糬體重超過 5.5 公斤，請調整飲食",
      enabled: 1,
      triggered: 0,
      ...at,
    }),
    makeRecord("alert", {
      id: "alert_dog_upper",
      pet_id: "pet_dog",
      alert_mode: "fixed_gte",
      threshold_value: 12,
      window_days: 90,
      message: "豆豆體重超過 12 公斤，請增加散步時間",
      enabled: 1,
      triggered: 0,
      ...at,
    }),
  ];
}

function buildHealth(today: Date): Rec[] {
  const rows: [string, string, string, string, number, Partial<Rec>][] = [
    [
      "hr_cat_1",
      "pet_cat",
      "checkup",
      "年度健康檢查",
      142,
      { clinic_name: "森林動物醫院", vet_name: "林醫師", linked_expense_id: "exp_cat_checkup" },
    ],
    ["hr_cat_2", "pet_cat", "vaccine", "三合一疫苗", 90, { clinic_name: "森林動物醫院", dosage: "1 劑" }],
    [
      "hr_cat_3",
      "pet_cat",
      "deworming",
      "體內外驅蟲",
      45,
      { dosage: "滴劑 1 支", attachment_urls: [samplePhoto("cat", "驅蟲紀錄")] },
    ],
    ["hr_cat_4", "pet_cat", "diet_change", "換成低磷飼料", 14, { notes: "腎指數觀察中，改吃低磷配方" }],
    ["hr_dog_1", "pet_dog", "vaccine", "狂犬病疫苗", 130, { clinic_name: "河畔動物醫院", linked_expense_id: "exp_dog_vaccine" }],
    ["hr_dog_2", "pet_dog", "medication", "皮膚炎口服藥", 60, { dosage: "早晚各半顆", clinic_name: "河畔動物醫院" }],
    ["hr_dog_3", "pet_dog", "checkup", "洗牙前檢查", 20, { clinic_name: "河畔動物醫院", vet_name: "陳醫師" }],
    ["hr_rabbit_1", "pet_rabbit", "checkup", "牙齒檢查", 80, { clinic_name: "小草特寵醫院" }],
    ["hr_hamster_1", "pet_hamster", "other", "剪指甲", 33, {}],
    ["hr_bird_1", "pet_bird", "deworming", "驅蟲", 70, {}],
    ["hr_turtle_1", "pet_turtle", "checkup", "背甲檢查", 100, { clinic_name: "小草特寵醫院" }],
    ["hr_reptile_1", "pet_reptile", "other", "脫皮協助", 25, {}],
    ["hr_fish_1", "pet_fish", "medication", "鹽浴", 10, { dosage: "0.3% 鹽水" }],
    ["hr_small_mammal_1", "pet_small_mammal", "checkup", "體重與牙齒檢查", 55, {}],
    ["hr_insect_1", "pet_insect", "other", "更換產卵木", 40, {}],
  ];
  return rows.map(([id, petId, type, title, ago, extra]) =>
    makeRecord("health", {
      id,
      pet_id: petId,
      record_type: type,
      title,
      recorded_at: dayOffset(-ago, today),
      show_on_weight_chart: true,
      attachment_urls: [],
      ...stamps(-ago, "14:30:00"),
      ...extra,
    }),
  );
}

function buildLabs(today: Date): Rec[] {
  const metric = {
    BUN: { name: "尿素氮 (腎功能)", unit: "mg/dL", low: 16, high: 36 },
    CREA: { name: "肌酸酐 (腎功能)", unit: "mg/dL", low: 0.8, high: 2.4 },
    SDMA: { name: "早期腎指數", unit: "µg/dL", low: 0, high: 14 },
    ALT: { name: "肝指數", unit: "U/L", low: 12, high: 130 },
    SCL: { name: "背甲直線長", unit: "cm", low: null, high: null },
    PH: { name: "酸鹼值", unit: "pH", low: 6.5, high: 7.5 },
    NO3: { name: "硝酸鹽", unit: "ppm", low: 0, high: 20 },
    NO2: { name: "亞硝酸鹽", unit: "ppm", low: 0, high: 0.5 },
  } as const;
  const rows: [string, keyof typeof metric, number, number][] = [
    ["pet_cat", "BUN", 170, 24],
    ["pet_cat", "CREA", 170, 1.6],
    ["pet_cat", "BUN", 90, 29],
    ["pet_cat", "CREA", 90, 2.0],
    ["pet_cat", "BUN", 14, 34],
    ["pet_cat", "CREA", 14, 2.5],
    ["pet_cat", "SDMA", 14, 15],
    ["pet_cat", "SDMA", 2, 13],
    ["pet_dog", "ALT", 130, 88],
    ["pet_dog", "ALT", 20, 142],
    ["pet_turtle", "SCL", 150, 24.5],
    ["pet_turtle", "SCL", 100, 25.8],
    ["pet_turtle", "SCL", 30, 27.1],
    ["pet_fish", "PH", 40, 7.1],
    ["pet_fish", "NO3", 40, 15],
    ["pet_fish", "NO2", 40, 0.1],
    ["pet_fish", "PH", 5, 6.8],
  ];
  return rows.map(([petId, code, ago, value], i) => {
    const m = metric[code];
    return makeRecord("lab", {
      id: `lab_${i + 1}`,
      pet_id: petId,
      health_record_id: null,
      recorded_at: dayOffset(-ago, today),
      metric_code: code,
      metric_name: m.name,
      value,
      unit: m.unit,
      ref_low: m.low,
      ref_high: m.high,
      clinic_name: petId === "pet_fish" ? null : "森林動物醫院",
      notes: null,
      ...stamps(-ago, "15:00:00"),
    });
  });
}

function buildIntakes(today: Date): Rec[] {
  const out: Rec[] = [];
  const catMeals: [string, string, Partial<Rec>][] = [
    ["07:30", "food", { item_name: "低磷乾糧", amount_grams: 18, calories_kcal: 68 }],
    ["12:00", "water", { item_name: "飲水", water_ml: 60 }],
    ["18:30", "food", { item_name: "雞肉主食罐", amount_grams: 40, calories_kcal: 44 }],
    ["22:00", "supplement", { item_name: "益生菌", amount_grams: 1, calories_kcal: 2 }],
  ];
  for (let ago = 20; ago >= 0; ago -= 1) {
    catMeals.forEach(([time, type, extra], i) => {
      out.push(
        makeRecord("intake", {
          id: `intake_cat_${ago}_${i}`,
          pet_id: "pet_cat",
          recorded_date: dayOffset(-ago, today),
          recorded_time: time,
          intake_type: type,
          ...extra,
          ...stamps(-ago, `${time}:00`),
        }),
      );
    });
  }
  for (let ago = 14; ago >= 0; ago -= 1) {
    out.push(
      makeRecord("intake", {
        id: `intake_dog_${ago}_0`,
        pet_id: "pet_dog",
        recorded_date: dayOffset(-ago, today),
        recorded_time: "08:00",
        intake_type: "food",
        item_name: "羊肉乾糧",
        amount_grams: 120,
        calories_kcal: 430,
        ...stamps(-ago, "08:00:00"),
      }),
    );
    out.push(
      makeRecord("intake", {
        id: `intake_dog_${ago}_1`,
        pet_id: "pet_dog",
        recorded_date: dayOffset(-ago, today),
        recorded_time: "17:00",
        intake_type: "water",
        item_name: "飲水",
        water_ml: 300,
        ...stamps(-ago, "17:00:00"),
      }),
    );
  }
  const others: [string, string, Partial<Rec>][] = [
    ["pet_rabbit", "提摩西牧草", { amount_grams: 80 }],
    ["pet_hamster", "鼠糧", { amount_grams: 8 }],
    ["pet_bird", "滋養丸", { amount_grams: 5 }],
    ["pet_turtle", "陸龜飼料", { amount_grams: 30 }],
    ["pet_reptile", "蟋蟀", { amount_grams: 3 }],
    ["pet_small_mammal", "天竺鼠飼料", { amount_grams: 25 }],
    ["pet_insect", "昆蟲果凍", { amount_grams: 16 }],
  ];
  others.forEach(([petId, item, extra], i) => {
    out.push(
      makeRecord("intake", {
        id: `intake_${petId.slice(4)}_1`,
        pet_id: petId,
        recorded_date: dayOffset(-(i % 3), today),
        recorded_time: "09:00",
        intake_type: "food",
        item_name: item,
        ...extra,
        ...stamps(-(i % 3)),
      }),
    );
  });
  return out;
}

function buildSymptoms(today: Date): Rec[] {
  const rows: [string, string, string, string, number, Partial<Rec>][] = [
    ["sym_cat_1", "pet_cat", "symptom", "嘔吐", 3, { severity: 2, notes: "吐出毛球" }],
    ["sym_cat_2", "pet_cat", "stool", "軟便", 8, { severity: 2 }],
    ["sym_cat_3", "pet_cat", "temperature", "體溫量測", 18, { severity: 1, numeric_value: 38.6, unit: "°C" }],
    ["sym_dog_1", "pet_dog", "urine", "頻尿", 5, { severity: 2 }],
    ["sym_dog_2", "pet_dog", "custom", "抓癢次數", 1, { numeric_value: 12, unit: "次" }],
    ["sym_turtle_1", "pet_turtle", "stool", "正常成型便", 6, { severity: 1 }],
    ["sym_reptile_1", "pet_reptile", "symptom", "食慾不振", 11, { severity: 2 }],
  ];
  return rows.map(([id, petId, kind, title, ago, extra]) =>
    makeRecord("symptom", {
      id,
      pet_id: petId,
      recorded_date: dayOffset(-ago, today),
      recorded_time: "19:30",
      log_kind: kind,
      title,
      attachment_urls: [],
      created_at: sampleStamp(-ago, "19:30:00"),
      ...extra,
    }),
  );
}

function buildFoods(): { foods: Rec[]; reviews: Rec[] } {
  const foodRows: [string, string, string, string, string, string[], Partial<Rec>][] = [
    [
      "food_1",
      "cat",
      "森林小徑",
      "低磷腎臟配方乾糧",
      "prescription",
      ["雞肉"],
      {
        moisture_pct: 8,
        protein_pct: 28,
        fat_pct: 16,
        fiber_pct: 3,
        ash_pct: 5.5,
        kcal_per_100g: 380,
        phosphorus_pct: 0.5,
        calcium_pct: 0.7,
      },
    ],
    [
      "food_2",
      "cat",
      "海風廚房",
      "雞肉主食罐",
      "wet_main",
      ["雞肉", "雞肝"],
      { moisture_pct: 80, protein_pct: 12, fat_pct: 5, fiber_pct: 0.5, ash_pct: 2, kcal_per_100g: 110 },
    ],
    [
      "food_3",
      "cat",
      "海風廚房",
      "鮪魚副食罐",
      "wet_supplement",
      ["鮪魚"],
      { moisture_pct: 85, protein_pct: 10, fat_pct: 1, fiber_pct: 0.3, ash_pct: 1.5, kcal_per_100g: 60 },
    ],
    [
      "food_4",
      "cat",
      "晨光",
      "凍乾雞胸",
      "freeze_dried",
      ["雞肉"],
      { moisture_pct: 5, protein_pct: 70, fat_pct: 8, fiber_pct: 1, ash_pct: 5, kcal_per_100g: 390 },
    ],
    [
      "food_5",
      "dog",
      "山丘農場",
      "羊肉低敏乾糧",
      "dry",
      ["羊肉"],
      { moisture_pct: 10, protein_pct: 24, fat_pct: 14, fiber_pct: 4, ash_pct: 7, kcal_per_100g: 360 },
    ],
    [
      "food_6",
      "dog",
      "山丘農場",
      "牛肉主食罐",
      "wet_main",
      ["牛肉"],
      { moisture_pct: 78, protein_pct: 9, fat_pct: 6, fiber_pct: 1, ash_pct: 2, kcal_per_100g: 105 },
    ],
    ["food_7", "both", "晨光", "鮭魚油", "supplement", ["鮭魚"], {}],
    ["food_8", "rabbit", "綠野", "提摩西牧草", "hay", [], { fiber_pct: 32 }],
    ["food_9", "hamster", "綠野", "鼠用主食", "pellet", ["大豆"], { protein_pct: 18 }],
    ["food_10", "bird", "藍天", "滋養丸", "pellet", [], {}],
    ["food_11", "turtle", "大地", "陸龜主食", "pellet", [], { fiber_pct: 20 }],
    ["food_12", "reptile", "大地", "活體蟋蟀", "live_feeder", ["蟋蟀"], {}],
    ["food_13", "fish", "小溪", "鬥魚薄片", "fish_food", ["魚粉"], { protein_pct: 45 }],
    ["food_14", "small_mammal", "綠野", "天竺鼠飼料", "pellet", [], { fiber_pct: 18 }],
    ["food_15", "insect", "林間", "高蛋白果凍", "insect_jelly", [], {}],
  ];
  const at = stamps(-150);
  const foods = foodRows.map(([id, species, brand, name, type, proteins, extra]) =>
    makeRecord("food", {
      id,
      species,
      brand,
      product_name: name,
      food_type: type,
      proteins,
      life_stage: "all_stages",
      ...extra,
      ...at,
    }),
  );
  const reviewRows: [string, string, string, number | null, number, string | null][] = [
    ["pet_cat", "food_1", "T1", 4, 0, "吃得很乾淨"],
    ["pet_cat", "food_2", "T1", 5, 0, null],
    ["pet_cat", "food_3", "blacklist", 2, 1, "吃完會抓癢"],
    ["pet_cat", "food_4", "T2", 5, 0, "當零食"],
    ["pet_dog", "food_5", "T1", 4, 0, null],
    ["pet_dog", "food_6", "T2", 3, 0, "偶爾軟便"],
    ["pet_dog", "food_7", "T2", null, 0, null],
    ["pet_rabbit", "food_8", "T1", 5, 0, null],
    ["pet_hamster", "food_9", "T1", 4, 0, null],
    ["pet_bird", "food_10", "T2", 3, 0, null],
    ["pet_turtle", "food_11", "T1", 4, 0, null],
    ["pet_reptile", "food_12", "T1", 5, 0, null],
    ["pet_fish", "food_13", "T2", 3, 0, null],
    ["pet_small_mammal", "food_14", "blacklist", 1, 1, "拒吃"],
  ];
  const reviews = reviewRows.map(([petId, foodId, tier, rating, allergy, notes], i) =>
    makeRecord("review", {
      id: `review_${i + 1}`,
      pet_id: petId,
      food_id: foodId,
      tier,
      palatability_rating: rating,
      allergy_flag: allergy,
      notes,
      updated_at: sampleStamp(-30 + i, "21:00:00"),
    }),
  );
  return { foods, reviews };
}

function buildSchedules(today: Date): Rec[] {
  const rows: [string, string | null, string, string, number, number, Partial<Rec>][] = [
    [
      "sched_cat_litter",
      null,
      "清理貓砂",
      "litter",
      1,
      0,
      { remind_times_json: '["08:00","20:00"]', remind_time: "08:00", linked_inventory_id: "inv_litter", consume_quantity: 0.1 },
    ],
    [
      "sched_cat_med",
      "pet_cat",
      "腎臟保健粉",
      "medication",
      1,
      0,
      { linked_inventory_id: "inv_kidney", consume_quantity: 1, sync_to_health_record: 1 },
    ],
    ["sched_dog_walk_teeth", "pet_dog", "刷牙", "dental", 7, -2, {}],
    ["sched_dog_groom", "pet_dog", "洗澡美容", "grooming", 14, 5, {}],
    ["sched_rabbit_nails", "pet_rabbit", "剪指甲", "grooming", 21, 9, {}],
    [
      "sched_cat_deworm",
      "pet_cat",
      "體內外驅蟲",
      "deworming",
      30,
      12,
      { linked_inventory_id: "inv_dewormer", consume_quantity: 1, sync_to_health_record: 1, recurrence_mode: "fixed" },
    ],
    ["sched_dog_vaccine", "pet_dog", "年度疫苗評估", "vaccine", 180, 26, { sync_to_health_record: 1, recurrence_mode: "fixed" }],
    ["sched_turtle_uvb", "pet_turtle", "更換 UVB 燈管", "other", 180, 18, {}],
    ["sched_fish_water", "pet_fish", "換水三分之一", "other", 7, 3, {}],
    ["sched_cat_followup", "pet_cat", "回診：腎指數追蹤", "other", 1, 21, { is_one_time: 1, recurrence_mode: "fixed" }],
  ];
  return rows.map(([id, petId, title, category, interval, dueIn, extra]) =>
    makeRecord("schedule", {
      id,
      pet_id: petId,
      title,
      category,
      recurrence_mode: "dynamic",
      interval_days: interval,
      last_completed_at: dueIn <= 0 ? dayOffset(dueIn - interval, today) : null,
      next_due_date: dayOffset(dueIn, today),
      remind_before_days: 1,
      remind_time: "09:00",
      consume_quantity: 0,
      sync_to_health_record: 0,
      schedule_version: 1,
      enabled: 1,
      is_one_time: 0,
      remind_times_json: '["09:00"]',
      ...stamps(-90),
      ...extra,
    }),
  );
}

function buildCareLogs(today: Date): Rec[] {
  return [
    makeRecord("careLog", {
      id: "carelog_1",
      schedule_id: "sched_cat_litter",
      pet_id: null,
      completed_at: dayOffset(-1, today),
      completed_via: "desktop",
      prev_due_date: dayOffset(-1, today),
      prev_last_completed_at: dayOffset(-2, today),
      consumed_inventory_id: "inv_litter",
      consumed_quantity: 0.1,
      created_at: sampleStamp(-1, "20:05:00"),
    }),
    makeRecord("careLog", {
      id: "carelog_2",
      schedule_id: "sched_dog_walk_teeth",
      pet_id: "pet_dog",
      completed_at: dayOffset(-7, today),
      completed_via: "desktop",
      prev_due_date: dayOffset(-7, today),
      prev_last_completed_at: dayOffset(-14, today),
      consumed_quantity: 0,
      created_at: sampleStamp(-7, "21:10:00"),
    }),
  ];
}

function buildInventory(today: Date): Rec[] {
  const at = stamps(-40);
  return [
    makeRecord("inventory", {
      id: "inv_kidney",
      name: "腎臟保健粉",
      category: "medicine",
      quantity: 3,
      unit: "包",
      low_stock_threshold: 5,
      expiry_date: dayOffset(120, today),
      ...at,
    }),
    makeRecord("inventory", {
      id: "inv_dewormer",
      name: "驅蟲滴劑",
      category: "medicine",
      quantity: 2,
      unit: "支",
      low_stock_threshold: 1,
      expiry_date: dayOffset(320, today),
      ...at,
    }),
    makeRecord("inventory", {
      id: "inv_food",
      name: "低磷乾糧 2kg",
      category: "food",
      quantity: 1.5,
      unit: "袋",
      low_stock_threshold: 1,
      expiry_date: dayOffset(200, today),
      ...at,
    }),
    makeRecord("inventory", {
      id: "inv_litter",
      name: "豆腐砂",
      category: "litter",
      quantity: 6,
      unit: "包",
      low_stock_threshold: 2,
      expiry_date: null,
      ...at,
    }),
  ];
}

const RATES: Record<string, number> = { TWD: 1, USD: 32.5, JPY: 0.215, HKD: 4.16, EUR: 35.2 };

function buildExpenses(today: Date): Rec[] {
  const rows: [string, string | null, string, string, number, string, number, number, string, Partial<Rec>][] = [
    ["exp_cat_checkup", "pet_cat", "paid", "medical", -142, "年度健康檢查", 3200, 0, "TWD", { vendor: "森林動物醫院" }],
    ["exp_dog_vaccine", "pet_dog", "paid", "medical", -130, "狂犬病疫苗", 800, 0, "TWD", { vendor: "河畔動物醫院" }],
    [
      "exp_3",
      "pet_cat",
      "paid",
      "dry_food",
      -100,
      "低磷腎臟配方乾糧",
      1680,
      180,
      "TWD",
      { vendor: "毛孩生活館", discount_note: "會員折扣" },
    ],
    ["exp_4", null, "paid", "litter", -85, "豆腐砂 6 包", 900, 100, "TWD", { vendor: "毛孩生活館", discount_note: "滿額折" }],
    ["exp_5", "pet_cat", "paid", "wet_food", -70, "雞肉主食罐 24 入", 2400, 0, "JPY", { vendor: "旅行伴手禮" }],
    ["exp_6", "pet_dog", "paid", "treats", -50, "潔牙骨", 350, 50, "TWD", { discount_note: "第二件半價" }],
    ["exp_7", "pet_dog", "paid", "grooming", -35, "洗澡美容", 1200, 0, "TWD", { vendor: "泡泡美容室" }],
    ["exp_8", "pet_rabbit", "paid", "dry_food", -28, "提摩西牧草", 450, 0, "TWD", {}],
    ["exp_9", null, "paid", "supplies", -12, "自動飲水機濾芯", 399, 40, "TWD", { vendor: "毛孩生活館" }],
    ["exp_10", "pet_turtle", "paid", "supplies", -4, "UVB 燈管", 980, 0, "TWD", {}],
    ["exp_11", "pet_cat", "planned", "medical", 9, "腎指數追蹤檢查", 1500, 0, "TWD", { vendor: "森林動物醫院" }],
    ["exp_12", "pet_dog", "planned", "grooming", 15, "洗澡美容", 1200, 0, "TWD", { vendor: "泡泡美容室" }],
  ];
  return rows.map(([id, petId, status, category, offset, item, amount, discount, currency, extra]) => {
    const rate = RATES[currency] ?? 1;
    const net = (amount - discount) * 100;
    return makeRecord("expense", {
      id,
      pet_id: petId,
      status,
      expense_date: dayOffset(offset, today),
      category,
      item_name: item,
      quantity: 1,
      currency,
      original_amount_minor: amount * 100,
      discount_amount_minor: discount * 100,
      net_amount_minor: net,
      exchange_rate_to_base: rate,
      base_net_amount_minor: Math.round(net * rate),
      ...stamps(Math.min(offset, 0), "18:00:00"),
      ...extra,
    });
  });
}

function buildRecurring(today: Date): Rec[] {
  const at = stamps(-60);
  return [
    makeRecord("recurring", {
      id: "rec_1",
      pet_id: "pet_cat",
      category: "dry_food",
      item_name: "低磷乾糧定期購",
      currency: "TWD",
      amount_minor: 168000,
      interval_days: 30,
      next_due_date: dayOffset(12, today),
      vendor: "毛孩生活館",
      enabled: 1,
      ...at,
    }),
    makeRecord("recurring", {
      id: "rec_2",
      pet_id: null,
      category: "litter",
      item_name: "豆腐砂訂閱",
      currency: "TWD",
      amount_minor: 90000,
      interval_days: 21,
      next_due_date: dayOffset(14, today),
      vendor: "毛孩生活館",
      enabled: 1,
      ...at,
    }),
  ];
}

function buildComparisons(today: Date): Rec[] {
  return [
    makeRecord("comparison", {
      id: "cmp_1",
      category: "dry_food",
      product_name: "低磷腎臟配方乾糧",
      brand: "森林小徑",
      pack_count: 1,
      unit_weight_grams: 2000,
      currency: "TWD",
      total_price_minor: 168000,
      exchange_rate_to_base: 1,
      vendor: "毛孩生活館",
      recorded_at: dayOffset(-20, today),
      ...stamps(-20),
    }),
    makeRecord("comparison", {
      id: "cmp_2",
      category: "wet_food",
      product_name: "雞肉主食罐",
      brand: "海風廚房",
      pack_count: 24,
      unit_weight_grams: 85,
      currency: "TWD",
      total_price_minor: 108000,
      exchange_rate_to_base: 1,
      vendor: "網路商店",
      recorded_at: dayOffset(-15, today),
      ...stamps(-15),
    }),
    makeRecord("comparison", {
      id: "cmp_3",
      category: "other",
      product_name: "寵物用電解水",
      brand: "清泉",
      pack_count: 6,
      unit_volume_liters: 1.5,
      currency: "TWD",
      total_price_minor: 42000,
      exchange_rate_to_base: 1,
      vendor: "毛孩生活館",
      recorded_at: dayOffset(-8, today),
      ...stamps(-8),
    }),
  ];
}

function buildWiki(): Rec[] {
  const rows: [string, string | null, string, string, string[], number][] = [
    ["wiki_1", "pet_cat", "腎臟保健重點", "## 每日觀察\n- 飲水量\n- 尿團大小\n\n**每 3 個月**回診抽血。", ["腎臟", "貓"], 1],
    ["wiki_2", null, "緊急聯絡清單", "1. 夜間急診：請見診所名冊\n2. 備用外出籠放在玄關櫃", ["緊急"], 1],
    ["wiki_3", "pet_dog", "豆豆的過敏食材", "避免：雞肉、小麥\n\n可以：羊肉、鮭魚", ["過敏", "狗"], 1],
    ["wiki_4", "pet_turtle", "陸龜溫度設定", "- 熱點 35°C\n- 冷區 25°C\n- UVB 每 6 個月更換", ["陸龜", "環境"], 0],
    ["wiki_5", "pet_fish", "換水步驟", "1. 準備除氯水\n2. 換掉三分之一\n3. 觀察 30 分鐘", ["水族"], 0],
    ["wiki_6", null, "出門旅行前檢查", "- [ ] 保姆聯絡\n- [ ] 飼料份量分裝\n- [ ] 藥品標示", ["旅行"], 0],
  ];
  return rows.map(([id, petId, title, body, tags, pinned], i) =>
    makeRecord("wiki", {
      id,
      pet_id: petId,
      title,
      content_markdown: body,
      tags,
      pinned: pinned === 1,
      ...stamps(-60 + i * 7, "22:00:00"),
    }),
  );
}

function buildDiary(today: Date): Rec[] {
  const rows: [string | null, string, number, string, string[]][] = [
    ["pet_cat", "cat", 1, "窗邊曬太陽的午後", ["日常"]],
    ["pet_dog", "dog", 3, "第一次去海邊", ["出遊"]],
    ["pet_rabbit", "rabbit", 5, "新的牧草架", ["日常"]],
    ["pet_bird", "bird", 8, "學會說早安", ["成長"]],
    ["pet_cat", "cat", 12, "生日蛋糕", ["生日", "紀念"]],
    ["pet_turtle", "turtle", 16, "散步巡邏", ["日常"]],
    ["pet_hamster", "hamster", 20, "塞滿頰囊", ["可愛"]],
  ];
  return rows.map(([petId, species, ago, caption, tags], i) =>
    makeRecord("diary", {
      id: `diary_${i + 1}`,
      pet_id: petId,
      entry_date: dayOffset(-ago, today),
      caption,
      photo_urls: [samplePhoto(species, caption)],
      tags,
      ...stamps(-ago, "21:30:00"),
    }),
  );
}

function buildClinics(): Rec[] {
  const at = stamps(-300);
  return [
    makeRecord("clinic", {
      id: "clinic_1",
      name: "森林動物醫院",
      phone: "02-0000-0001",
      address: "示範市綠葉路 1 號",
      hours: "09:00–21:00",
      website: "https://clinic.example",
      primary_vet: "林醫師",
      notes: "貓友善診間",
      ...at,
    }),
    makeRecord("clinic", {
      id: "clinic_2",
      name: "小草特寵醫院",
      phone: "02-0000-0002",
      address: "示範市小溪街 2 號",
      hours: "10:00–20:00（週一休）",
      website: "https://exotic.example",
      primary_vet: "吳醫師",
      notes: "兔、龜、鳥類門診",
      ...at,
    }),
  ];
}

function buildDocuments(today: Date): Rec[] {
  return [
    makeRecord("document", {
      id: "doc_1",
      pet_id: "pet_cat",
      doc_type: "vaccine_cert",
      title: "疫苗接種證明",
      file_url: documentPreview("疫苗接種證明"),
      issued_date: dayOffset(-90, today),
      expiry_date: dayOffset(275, today),
      ...stamps(-90),
    }),
    makeRecord("document", {
      id: "doc_2",
      pet_id: "pet_dog",
      doc_type: "microchip",
      title: "晶片登記卡",
      file_url: documentPreview("晶片登記卡"),
      issued_date: dayOffset(-1000, today),
      ...stamps(-1000),
    }),
  ];
}

export function buildSampleJournal(today: Date = new Date()): SandboxState {
  const { foods, reviews } = buildFoods();
  const lists: SandboxLists = {
    pets: buildPets(today),
    weights: buildWeights(today),
    alerts: buildAlerts(),
    health: buildHealth(today),
    labs: buildLabs(today),
    intakes: buildIntakes(today),
    symptoms: buildSymptoms(today),
    schedules: buildSchedules(today),
    careLogs: buildCareLogs(today),
    inventory: buildInventory(today),
    expenses: buildExpenses(today),
    recurring: buildRecurring(today),
    comparisons: buildComparisons(today),
    foods,
    reviews,
    wiki: buildWiki(),
    diary: buildDiary(today),
    clinics: buildClinics(),
    documents: buildDocuments(today),
  };
  return {
    settings: { locale: "zh-TW", base_currency: "TWD", weight_unit: "kg" },
    backupReminder: {
      reminder_days: 30,
      last_backup_at: sampleStamp(-5, "21:00:00", today),
      disclaimer_accepted_at: sampleStamp(-30, "21:00:00", today),
      is_due: false,
      restore_waiting: null,
    },
    exchangeRates: {
      base_currency: "TWD",
      rates_to_base: { ...RATES },
      custom_overrides: {},
      source: "demo-static",
      updated_at: sampleStamp(0, "08:00:00", today),
    },
    lan: { active: false, lan_url: null, pair_token: null, expires_at: null, qr_payload: null },
    lists,
  };
}
