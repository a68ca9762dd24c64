import { mediaUrl } from "@/lib/media-url";
import { SpeciesIcon } from "./species-icon";

const SIZES = {
  sm: { box: "h-12 w-12 rounded-xl", icon: 24 },
  md: { box: "h-14 w-14 rounded-2xl", icon: 28 },
  lg: { box: "h-20 w-20 rounded-2xl", icon: 36 },
} as const;

/** A pet's picture through the media URL helper, or its species icon on a teal tile when it has none. */
export function PetAvatar({
  avatarUrl,
  species,
  name,
  size,
  testId,
}: {
  avatarUrl: string | null | undefined;
  species: string | null | undefined;
  /** The alternative text of the picture; empty for a decorative preview. */
  name: string;
  size: keyof typeof SIZES;
  testId?: string;
}) {
  const { box, icon } = SIZES[size];
  const src = mediaUrl(avatarUrl);
  if (src) return <img src={src} alt={name} data-testid={testId} className={`${box} shrink-0 object-cover`} />;
  return (
    <div className={`${box} flex shrink-0 items-center justify-center bg-teal-50 text-teal-700`}>
      <SpeciesIcon species={species} size={icon} />
    </div>
  );
}
